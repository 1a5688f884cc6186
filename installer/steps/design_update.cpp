/*
 * Replaces named design elements in one host database with those of another. StepUpdateDesign
 * joins the block's two file names to the data directory of the shared installation record, which
 * must be filled in before; CopyDesignElements opens both databases and hands them to CopyNamed.
 * The work goes on only while the status is kHostOk, so the first failure travels back up
 * unchanged. The step tells the user about it but still returns 0.
 */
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
  // Zero filling leaves the slots behind the last name empty, and CopyNamed takes the first empty
  // name as the end of the list.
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
    // A name added to the list needs a slot of its own in block.names, and it is cut short unless
    // it fits in kDesignNameSize together with its NUL.
    std::snprintf(block.names[slot++], kDesignNameSize, "%s", name);
  }
  return block;
}

// The element's id in db, 0 when db has none of that name.
HostStatus FindInTarget(HostHandle db, const char* name, DocumentId* id) {
  HostStatus status = HostFindView(db, name, id);
  // Only the error part is compared; a failure other than the two below is returned with its full
  // status.
  HostStatus error = status & kHostErrorMask;
  // A target that does not have the element yet is a normal case, so it becomes success with an id
  // of 0.
  if (error == kHostErrItemNotFound || error == kHostErrNotFound) {
    *id = 0;
    return kHostOk;
  }
  return status;
}

HostStatus CopyNamed(HostHandle source, HostHandle target,
                     const char (*names)[kDesignNameSize]) {
  HostDatabaseIdentity sourceIdentity{}, targetIdentity{};
  HostDatabaseStamp sourceStamp{}, targetStamp{};
  char sourceHeader[kHostHeaderSize] = {}, targetHeader[kHostHeaderSize] = {};
  HostStatus status = HostGetDatabaseIdentity(source, &sourceIdentity);
  if (status == kHostOk) status = HostGetDatabaseIdentity(target, &targetIdentity);
  if (status == kHostOk) status = HostGetDatabaseStamp(source, &sourceStamp);
  if (status == kHostOk) status = HostGetDatabaseStamp(target, &targetStamp);
  if (status == kHostOk) status = HostGetDatabaseHeader(source, sourceHeader, kHostHeaderSize);
  if (status == kHostOk) status = HostGetDatabaseHeader(target, targetHeader, kHostHeaderSize);
  // Names are handled one at a time with no undo: if the third fails, the first two stay replaced
  // and the later ones are not touched.
  for (int i = 0; status == kHostOk && i < kDesignNameSlots && names[i][0] != '\0'; ++i) {
    DocumentId sourceId = 0, targetId = 0, newId = 0;
    // The source is looked up before the target is changed, so a name missing from the source
    // leaves the target's element in place.
    status = HostFindView(source, names[i], &sourceId);
    if (status != kHostOk) break;
    status = FindInTarget(target, names[i], &targetId);
    if (status != kHostOk) break;
    if (targetId != 0) {
      // The old element is deleted first, so that the copy does not stand beside another of the
      // same name.
      status = HostDeleteDocument(target, targetId, 1);
      if (status != kHostOk) break;
    }
    status = HostCopyDocument(source, sourceStamp, sourceIdentity, sourceId, target,
                              targetStamp, targetIdentity, &newId, 0, 0);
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

  HostHandle sourceDb = 0, targetDb = 0;
  status = HostOpenDatabase(source, &sourceDb);
  if (status != kHostOk) return status;
  uint16_t sourceBuild = 0, targetBuild = 0;
  status = HostGetBuildNumber(sourceDb, &sourceBuild);
  if (status == kHostOk) status = HostOpenDatabase(target, &targetDb);
  if (status == kHostOk) status = HostGetBuildNumber(targetDb, &targetBuild);
  if (status == kHostOk) status = CopyNamed(sourceDb, targetDb, names);
  (void)HostCloseDatabase(sourceDb);
  // targetDb is still 0 when an earlier failure kept the target from being opened. The results of
  // closing are dropped so that status keeps the first failure.
  if (targetDb != 0) (void)HostCloseDatabase(targetDb);
  return status;
}

int32_t StepUpdateDesign(uint16_t size, const DesignUpdateBlock* block, uint16_t /*unused*/,
                         const uint16_t* /*report*/) {
  if (block == nullptr || size < 4) return kMsgInternalError;
  std::printf("%s\n", block->target);
  const char* dataDir = TheHostInstallInfo().dataDir;
  std::string source = JoinPath(dataDir, block->source);
  std::string target = JoinPath(dataDir, block->target);
  HostStatus status =
      CopyDesignElements(source.c_str(), target.c_str(), block->options, block->names);
  if (status != kHostOk) {
    // The gateway cannot find its settings without these forms and views,
    // so the failure is always told, with the host's reason; the
    // installation still goes on (the design can be copied again later).
    char text[kHostTextMax + 1];
    // The lookup uses the error part alone, but the number printed in brackets below is the whole
    // status.
    if (HostLoadString(kHostModule, status & kHostErrorMask, text, sizeof text) == 0) {
      std::snprintf(text, sizeof text, "%s", GetMessage(kMsgNoErrorText));
    }
    std::fputs(GetMessage(kMsgDesignNotUpdated), stdout);
    std::printf("%s: %s %s%u%s\n", block->target, text, "[", static_cast<unsigned>(status), "]");
  }
  return 0;
}

}  // namespace installer
