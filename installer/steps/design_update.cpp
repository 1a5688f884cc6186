#include "installer/steps/design_update.h"

#include <cstdio>
#include <string>

#include "host/host.h"
#include "installer/files/install_state.h"
#include "installer/steps/step_machine.h"
#include "installer/steps/step_text.h"
#include "installer/toolkit/messages.h"

namespace installer {
namespace {

constexpr uint16_t kHostTextMax = 255;
constexpr uint16_t kServerNameMax = 255;

DesignUpdateBlock MakeGatewayBlock() {
  DesignUpdateBlock block{};
  std::snprintf(block.source, sizeof block.source, "%s", "PageForm.Kvt");
  std::snprintf(block.target, sizeof block.target, "%s", "Names.KVT");
  block.options = kCopyNamedElements;
  const char* names[] = {"Pager Gateway",
                         "($PagerPerson)",
                         "Pager Gateway Settings",
                         "Pager Svc Settings",
                         "Pager Svc Settings (MobileComm)",
                         "Pager Svc Settings (PageMart)",
                         "Pager Svc Settings (PageNet)",
                         "Pager Service Settings (Bravik)",
                         "Pager Svc Settings (U.S. Paging)",
                         "Pager PIN Settings"};
  int slot = 0;
  for (const char* name : names) {
    std::snprintf(block.names[slot++], kDesignNameSize, "%s", name);
  }
  return block;
}

// The element's id in db, 0 when db has none of that name.
HostStatus FindInTarget(HostHandle db, const char* name, DocumentId* id) {
  HostStatus status = HostFindView(db, name, id);
  HostStatus error = status & kHostErrorMask;
  if (error == kHostErrItemNotFound || error == kHostErrNotFound) {
    *id = 0;
    return kHostOk;
  }
  return status;
}

HostStatus CopyNamed(HostHandle source, HostHandle target,
                     const char (*names)[kDesignNameSize]) {
  HostDatabaseIdentity source_identity{}, target_identity{};
  HostDatabaseStamp source_stamp{}, target_stamp{};
  char source_header[kHostHeaderSize] = {}, target_header[kHostHeaderSize] = {};
  HostStatus status = HostGetDatabaseIdentity(source, &source_identity);
  if (status == kHostOk) status = HostGetDatabaseIdentity(target, &target_identity);
  if (status == kHostOk) status = HostGetDatabaseStamp(source, &source_stamp);
  if (status == kHostOk) status = HostGetDatabaseStamp(target, &target_stamp);
  if (status == kHostOk) status = HostGetDatabaseHeader(source, source_header, kHostHeaderSize);
  if (status == kHostOk) status = HostGetDatabaseHeader(target, target_header, kHostHeaderSize);
  for (int i = 0; status == kHostOk && i < kDesignNameSlots && names[i][0] != '\0'; ++i) {
    DocumentId source_id = 0, target_id = 0, new_id = 0;
    status = HostFindView(source, names[i], &source_id);
    if (status != kHostOk) break;
    status = FindInTarget(target, names[i], &target_id);
    if (status != kHostOk) break;
    if (target_id != 0) {
      status = HostDeleteDocument(target, target_id, 1);
      if (status != kHostOk) break;
    }
    status = HostCopyDocument(source, source_stamp, source_identity, source_id, target,
                              target_stamp, target_identity, &new_id, 0, 0);
  }
  return status;
}

}  // namespace

const DesignUpdateBlock& GatewayDesignBlock() {
  static const DesignUpdateBlock block = MakeGatewayBlock();
  return block;
}

HostStatus CopyDesignElements(const char* source, const char* target, uint16_t options,
                              const char (*names)[kDesignNameSize]) {
  if (source == nullptr || target == nullptr || names == nullptr ||
      options != kCopyNamedElements) {
    return kDesignBadArgument;
  }
  char server[kServerNameMax + 1];
  HostStatus status = HostGetServerName(server, sizeof server);
  if (status != kHostOk) return status;

  HostHandle source_db = 0, target_db = 0;
  status = HostOpenDatabase(source, &source_db);
  if (status != kHostOk) return status;
  uint16_t source_build = 0, target_build = 0;
  status = HostGetBuildNumber(source_db, &source_build);
  if (status == kHostOk) status = HostOpenDatabase(target, &target_db);
  if (status == kHostOk) status = HostGetBuildNumber(target_db, &target_build);
  if (status == kHostOk) status = CopyNamed(source_db, target_db, names);
  (void)HostCloseDatabase(source_db);
  if (target_db != 0) (void)HostCloseDatabase(target_db);
  return status;
}

int32_t StepUpdateDesign(uint16_t size, const DesignUpdateBlock* block, uint16_t /*unused*/,
                         const uint16_t* /*report*/) {
  if (block == nullptr || size < 4) return kMsgInternalError;
  std::printf("%s\n", block->target);
  const char* data_dir = TheHostInstallInfo().dataDir;
  std::string source = JoinPath(data_dir, block->source);
  std::string target = JoinPath(data_dir, block->target);
  HostStatus status =
      CopyDesignElements(source.c_str(), target.c_str(), block->options, block->names);
  if (status != kHostOk) {
    // The gateway cannot find its settings without these forms and views,
    // so the failure is always told, with the host's reason; the
    // installation still goes on (the design can be copied again later).
    char text[kHostTextMax + 1];
    if (HostLoadString(kHostModule, status & kHostErrorMask, text, sizeof text) == 0) {
      std::snprintf(text, sizeof text, "%s", GetMessage(kMsgNoErrorText));
    }
    std::fputs(GetMessage(kMsgDesignNotUpdated), stdout);
    std::printf("%s: %s %s%u%s\n", block->target, text, "[", static_cast<unsigned>(status), "]");
  }
  return 0;
}

}  // namespace installer
