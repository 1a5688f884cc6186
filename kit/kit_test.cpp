// The built installation kit: its files, and help for every setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/internal/store.h"

namespace {

namespace fs = std::filesystem;
// The build must define this macro as the path of the finished kit.
const std::string kKit = KIVRA_KIT_DIR;

// The lambda takes unsigned char because tolower is undefined for negative values other than EOF.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Loads the notes that the class mask selects. A store that does not open is reported as a failure
// and gives an empty list, so callers simply loop zero times.
std::vector<host::Note> Notes(const std::string& path, uint16_t class_mask) {
  std::unique_ptr<host::Store> store;
  EXPECT_EQ(host::Store::Open(path, &store), 0) << path;
  std::vector<host::Note> notes;
  if (!store) return notes;
  std::vector<DocumentId> ids;
  EXPECT_EQ(store->List(class_mask, &ids), 0);
  for (DocumentId id : ids) {
    host::Note note;
    EXPECT_EQ(store->Read(id, &note), 0);
    notes.push_back(note);
  }
  return notes;
}

TEST(KitTest, HoldsTheElevenFilesAndTheInstaller) {
  std::set<std::string> names;
  // Collecting into a set makes the directory's order irrelevant. The comparison is exact, so an
  // extra file or subdirectory fails the test just as a missing one does.
  for (const auto& entry : fs::directory_iterator(kKit)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"$Vorpex.EXE", "Att.TAP", "Generic.TAP",
                                          "Microcom.TAP", "PageDoc.KVZ", "PageForm.KVT",
                                          "PageHelp.KVD", "PageLog.KVT", "PageMail.KVT",
                                          "ReadMe.1ST", "Telebit.TAP", "install.exe"}));
}

// First gathers the explained setting names, then looks up each form field among them. Both sides
// are lower-cased, so a difference in case alone does not count as missing help.
TEST(KitTest, EverySettingOfTheGatewayFormsHasItsHelp) {
  std::set<std::string> explained;
  for (const host::Note& doc : Notes(kKit + "/PageHelp.KVD", kNoteClassDocument)) {
    const host::Item* setting = doc.Find("Setting");
    const host::Item* body = doc.Find("Body");
    // These must be ASSERTs, since both pointers are followed below.
    ASSERT_NE(setting, nullptr);
    ASSERT_NE(body, nullptr);
    EXPECT_GT(body->AsText().size(), 20u) << setting->AsText();
    explained.insert(Lower(setting->AsText()));
  }
  int fields = 0;
  for (const host::Note& form : Notes(kKit + "/PageForm.KVT", kNoteClassForm)) {
    const host::Item* list = form.Find("$Fields");
    ASSERT_NE(list, nullptr) << form.Title();
    for (const std::string& field : list->texts) {
      ++fields;
      EXPECT_TRUE(explained.count(Lower(field))) << form.Title() << ": " << field;
    }
  }
  // Without this check, forms that list no fields would pass with nothing compared.
  EXPECT_GT(fields, 0);
}

}  // namespace
