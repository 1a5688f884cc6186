/*
 * Turns the raw bytes of one message into an IncomingMail. ParseIncomingMail checks that the input
 * starts like a header, lets GMime build the message tree and picks the sender, subject and body
 * from it. FindText chooses the body part and PartText gives its text as UTF-8; HTML also passes
 * through HtmlToText, where HtmlText walks the tree libxml2 has built. Either way CleanBody
 * finishes the text. Objects the code creates sit in smart pointers with the matching free
 * function, while pointers fetched from the message tree are borrowed and end with the message.
 */
#include "tools/kivra/mime_intake.h"

#include <gmime/gmime.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace kivra {
namespace {

// GMime must be initialised before its first object is made; call_once keeps this to one time per
// process, even with several threads.
void StartGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// For objects whose reference belongs to the caller, such as a new stream or parser. Results of
// getters like g_mime_message_get_from must not be wrapped, since the message still owns them.
template <typename T>
struct GObjectUnref {
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct GFreeText {
  void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, GFreeText>;

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// A header field name: printable ASCII without ":" (RFC 5322 3.6.8).
bool StartsWithHeaderField(std::string_view raw) {
  size_t colon = raw.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  // Blanks and line ends fail this test, so a colon further on in ordinary text does not count.
  // Bytes above 0x7E fail whether char is signed or not.
  return std::all_of(raw.begin(), raw.begin() + static_cast<ptrdiff_t>(colon),
                     [](char c) { return c > ' ' && c <= '~'; });
}

std::string Utf8Text(const char* text, size_t length) {
  // Valid UTF-8 is kept byte for byte; only other text goes to GMime's charset fallback.
  if (g_utf8_validate(text, static_cast<gssize>(length), nullptr)) return std::string(text, length);
  GText decoded(g_mime_utils_decode_8bit(nullptr, text, length));
  return decoded == nullptr ? std::string() : std::string(decoded.get());
}

bool IsAttachment(GMimeObject* part) {
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
  return disposition != nullptr && g_mime_content_disposition_is_attachment(disposition);
}

// The first part of the type text/<subtype> that is not an attachment, in
// the order a reader sees them; attached messages are not looked into.
GMimeTextPart* FindText(GMimeObject* object, const char* subtype) {
  if (object == nullptr) return nullptr;
  // The search goes depth first and returns the first match, so a nested multipart is finished
  // before its next sibling is tried.
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    const int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i) {
      if (GMimeTextPart* found = FindText(g_mime_multipart_get_part(multipart, i), subtype))
        return found;
    }
    return nullptr;
  }
  // An attached message is neither a multipart nor a text part, so the search ends here without
  // entering it.
  if (!GMIME_IS_TEXT_PART(object) || IsAttachment(object)) return nullptr;
  GMimeContentType* type = g_mime_object_get_content_type(object);
  return g_mime_content_type_is_type(type, "text", subtype) ? GMIME_TEXT_PART(object) : nullptr;
}

std::string PartText(GMimeTextPart* part) {
  // GMime decodes the transfer encoding and converts a declared charset.
  GText text(g_mime_text_part_get_text(part));
  if (text == nullptr) return {};
  return Utf8Text(text.get(), std::strlen(text.get()));
}

// Gives at least one line, even for empty text; "a\n" gives "a" and "".
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (true) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Line ends as "\n", the signature block and trailing blank lines dropped.
std::string CleanBody(std::string_view text) {
  std::vector<std::string> lines = SplitLines(text);
  auto signature = std::find(lines.rbegin(), lines.rend(), "-- ");
  // The search ran backwards to find the last "-- ". base() of a reverse iterator points one past
  // its element, so next() is needed to erase the separator too: "Hi", "-- ", "Ann" leaves just
  // "Hi".
  if (signature != lines.rend()) lines.erase(std::next(signature).base(), lines.end());
  while (!lines.empty() && IsBlank(lines.back())) lines.pop_back();
  while (!lines.empty() && IsBlank(lines.front())) lines.erase(lines.begin());
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i > 0 ? "\n" : "") + lines[i];
  return out;
}

// How an element separates its text from what stands around it.
enum class Break { kNone, kSpace, kLine, kParagraph };

// Names are compared in lower case, as libxml2's HTML parser delivers them. An element not listed
// here, such as b or span, does not separate its text from its surroundings.
Break BreakOf(std::string_view name) {
  static const std::string_view kParagraphs[] = {"blockquote", "dl", "h1", "h2", "h3", "h4",
                                                 "h5", "h6", "hr", "ol", "p", "pre", "table",
                                                 "ul"};
  static const std::string_view kLines[] = {"address", "article", "br", "dd", "div", "dt",
                                            "footer", "header", "li", "section", "tr"};
  if (std::find(std::begin(kParagraphs), std::end(kParagraphs), name) != std::end(kParagraphs))
    return Break::kParagraph;
  if (std::find(std::begin(kLines), std::end(kLines), name) != std::end(kLines))
    return Break::kLine;
  if (name == "td" || name == "th") return Break::kSpace;
  return Break::kNone;
}

// Collects the text of the HTML tree: a line break or a blank line where
// blocks begin and end and a blank between table cells (never at the start
// or the end, never two blank lines), blanks within a line collapsed except
// in <pre>.
class HtmlText {
 public:
  // Handles a node and its following siblings in the loop and goes down to children by recursion.
  // The preformatted flag is passed down, so it holds for everything inside a <pre>.
  void Walk(xmlNode* node, bool preformatted) {
    for (; node != nullptr; node = node->next) {
      if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        AddText(reinterpret_cast<const char*>(node->content), preformatted);
      } else if (node->type == XML_ELEMENT_NODE) {
        std::string_view name = reinterpret_cast<const char*>(node->name);
        // Skips the element with all its children, so no script or style text reaches the output.
        if (name == "script" || name == "style" || name == "head" || name == "title") continue;
        const Break around = BreakOf(name);
        Separate(around);
        Walk(node->children, preformatted || name == "pre");
        // The break is asked for on both sides; for an empty element such as <br> the two requests
        // merge into one.
        Separate(around);
      }
    }
  }
  const std::string& Text() const { return text_; }

 private:
  // Relies on the enumerators of Break standing in order of strength. After "</li></ul><p>" the
  // requests are line, paragraph, paragraph, and one blank line results.
  void Separate(Break b) { pending_ = std::max(pending_, b); }

  // A break is written only when a character follows it, and only if there is text before it. This
  // keeps breaks away from the start and the end.
  void Put(char c) {
    if (!text_.empty() && pending_ != Break::kNone) {
      while (!text_.empty() && text_.back() == ' ') text_.pop_back();
      text_ += pending_ == Break::kParagraph ? "\n\n" : pending_ == Break::kLine ? "\n" : " ";
    }
    pending_ = Break::kNone;
    text_ += c;
  }

  void AddText(const char* content, bool preformatted) {
    if (content == nullptr) return;
    for (const char* p = content; *p != '\0'; ++p) {
      const char c = *p;
      // Only ASCII blanks count, so a no-break space is kept as text.
      const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
      if (preformatted && c == '\n') {
        Separate(Break::kLine);
      } else if (!blank || preformatted) {
        Put(c);
      } else if (!text_.empty() && text_.back() != ' ' && pending_ == Break::kNone) {
        // A run of blanks leaves one space, and none next to a pending break. In "a </div> <div>b"
        // the first blank is stored, the second dropped, and Put removes the stored one before
        // writing the line end: "a\nb".
        text_ += ' ';
      }
    }
  }

  std::string text_;
  // The strongest break requested since the last character was put.
  Break pending_ = Break::kNone;
};

}  // namespace

std::string HtmlToText(std::string_view html) {
  if (html.empty()) return {};
  // The parser takes an int length, so the size is capped. The text is already UTF-8 here, so
  // HTML_PARSE_IGNORE_ENC keeps a charset named in a meta tag from being applied again.
  std::unique_ptr<xmlDoc, XmlDocFree> doc(htmlReadMemory(
      html.data(), static_cast<int>(std::min<size_t>(html.size(), INT32_MAX)), nullptr, "UTF-8",
      HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
          HTML_PARSE_IGNORE_ENC));
  if (doc == nullptr) return {};
  HtmlText text;
  text.Walk(xmlDocGetRootElement(doc.get()), false);
  // A collapsed blank may still stand at the end, as no character came after it to remove it.
  std::string out = text.Text();
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The result is reset first and filled only after all the checks, so it holds default values when
// false is returned.
bool ParseIncomingMail(std::string_view raw, IncomingMail* mail, std::string* error) {
  *mail = IncomingMail{};
  // A pipe transport may put an mbox "From " line before the message.
  if (raw.starts_with("From ")) {
    size_t end = raw.find('\n');
    // A "From " line with no line end is the whole input; what remains is empty and is reported as
    // such below.
    raw.remove_prefix(end == std::string_view::npos ? raw.size() : end + 1);
  }
  if (!StartsWithHeaderField(raw)) {
    *error = raw.empty() ? "the message is empty" : "the message has no header";
    return false;
  }
  StartGMime();
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (message == nullptr) {
    *error = "the message cannot be parsed";
    return false;
  }
  if (InternetAddressList* from = g_mime_message_get_from(message.get())) {
    for (int i = 0; i < internet_address_list_length(from); ++i) {
      InternetAddress* address = internet_address_list_get_address(from, i);
      // Takes the first plain mailbox; a group entry has no address of its own and is passed over.
      if (!INTERNET_ADDRESS_IS_MAILBOX(address)) continue;
      const char* name = internet_address_get_name(address);
      const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
      if (name != nullptr) mail->from_name = Utf8Text(name, std::strlen(name));
      if (addr != nullptr) mail->from_address = addr;
      break;
    }
  }
  if (const char* subject = g_mime_message_get_subject(message.get()))
    mail->subject = Utf8Text(subject, std::strlen(subject));
  if (const char* autoSubmitted =
          g_mime_object_get_header(GMIME_OBJECT(message.get()), "Auto-Submitted")) {
    std::string value = autoSubmitted;
    value.erase(0, value.find_first_not_of(" \t"));
    // Keeps only the keyword: " auto-replied (vacation)" becomes "auto-replied" and sets the flag,
    // while "No" does not, as case is ignored.
    value = value.substr(0, value.find_first_of(" \t;("));
    mail->auto_submitted = !value.empty() && g_ascii_strcasecmp(value.c_str(), "no") != 0;
  }
  GMimeObject* top = g_mime_message_get_mime_part(message.get());
  // Plain text wins wherever it stands, even after an HTML part. With neither kind the body stays
  // empty and the message is still accepted.
  if (GMimeTextPart* plain = FindText(top, "plain")) {
    mail->body = CleanBody(PartText(plain));
  } else if (GMimeTextPart* html = FindText(top, "html")) {
    mail->body = CleanBody(HtmlToText(PartText(html)));
  }
  return true;
}

}  // namespace kivra
