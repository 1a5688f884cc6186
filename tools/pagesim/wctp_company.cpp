/*
 * Parses a request body with libxml2, decides the reply and passes accepted pages to the sink.
 * Answer tries its cases in a fixed order: silence, a fixed HTTP status and random bytes come
 * before parsing, then the security code, the refused PINs and the configured error, and last
 * acceptance. ReadSubmit copies the fields out of the XML tree, so nothing points into it
 * afterwards. The page count and the random generator carry over from one request to the next.
 */
#include "tools/pagesim/wctp_company.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <utility>

namespace pagesim {
namespace {

constexpr uint32_t kGarbageLimit = 32;

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// Looks at direct children only and returns the first match. A null parent gives null, so lookups
// can be chained and tested once at the end.
const xmlNode* Element(const xmlNode* parent, const char* name) {
  if (parent == nullptr) return nullptr;
  for (const xmlNode* n = parent->children; n != nullptr; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, X(name)) == 0) return n;
  }
  return nullptr;
}

std::optional<std::string> Attribute(const xmlNode* node, const char* name) {
  if (node == nullptr) return std::nullopt;
  // libxml2 returns its own allocation, which xmlFree must release; a missing attribute gives
  // null, an empty one an empty string.
  xmlChar* value = xmlGetNoNsProp(node, X(name));
  if (value == nullptr) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

// The page of a wctp-SubmitRequest; nothing when the body is not one.
struct Submitted {
  std::string senderId, securityCode, messageId, recipientId, text;
};

std::optional<Submitted> ReadSubmit(std::string_view body) {
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlReadMemory(body.data(), static_cast<int>(body.size()), "request.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) return std::nullopt;
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (root == nullptr || xmlStrcmp(root->name, X("wctp-Operation")) != 0) return std::nullopt;
  const xmlNode* request = Element(root, "wctp-SubmitRequest");
  const xmlNode* header = Element(request, "wctp-SubmitHeader");
  const xmlNode* originator = Element(header, "wctp-Originator");
  std::optional<std::string> sender = Attribute(originator, "senderID");
  std::optional<std::string> recipient =
      Attribute(Element(header, "wctp-Recipient"), "recipientID");
  const xmlNode* text = Element(Element(request, "wctp-Payload"), "wctp-Alphanumeric");
  // Sender, recipient and text element are required; security code and message ID fall back to
  // empty strings.
  if (!sender || !recipient || text == nullptr) return std::nullopt;
  Submitted s;
  s.senderId = *sender;
  s.securityCode = Attribute(originator, "securityCode").value_or("");
  s.messageId = Attribute(Element(header, "wctp-MessageControl"), "messageID").value_or("");
  s.recipientId = *recipient;
  // Entities come back resolved, so an escaped less-than sign is a plain one in the page's text.
  xmlChar* content = xmlNodeGetContent(text);
  if (content != nullptr) {
    s.text = reinterpret_cast<const char*>(content);
    xmlFree(content);
  }
  return s;
}

}  // namespace

// Building a tree leaves the escaping of special characters in text to libxml2.
std::string WctpConfirmation(bool success, int code, std::string_view text) {
  std::unique_ptr<xmlDoc, DocFree> doc(xmlNewDoc(X("1.0")));
  xmlNode* operation = xmlNewDocNode(doc.get(), nullptr, X("wctp-Operation"), nullptr);
  xmlDocSetRootElement(doc.get(), operation);
  xmlNewProp(operation, X("wctpVersion"), X("wctp-dtd-v1r3"));
  xmlNode* confirmation = xmlNewChild(operation, nullptr, X("wctp-Confirmation"), nullptr);
  xmlNode* result =
      xmlNewChild(confirmation, nullptr, X(success ? "wctp-Success" : "wctp-Failure"), nullptr);
  xmlNewProp(result, X(success ? "successCode" : "errorCode"), X(std::to_string(code).c_str()));
  xmlNewProp(result, X(success ? "successText" : "errorText"), X(std::string(text).c_str()));
  xmlChar* memory = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc.get(), &memory, &size, "UTF-8", 1);
  std::string xml(reinterpret_cast<const char*>(memory), static_cast<size_t>(size));
  xmlFree(memory);
  return xml;
}

// garbage_ reads the member company_, since the parameter has been moved from; company_ must
// therefore stay declared before garbage_.
WctpCompany::WctpCompany(CompanyOptions company, WctpOptions wctp, PagingCompany::Sink sink)
    : company_(std::move(company)),
      wctp_(wctp),
      sink_(std::move(sink)),
      garbage_(company_.garbageSeed.value_or(0)) {}

// Refusals travel with HTTP status 200; only the XML tells of the failure.
WctpAnswer WctpCompany::Failure(int code, std::string_view text) {
  return {200, WctpConfirmation(false, code, text), false};
}

WctpAnswer WctpCompany::Answer(std::string_view body, uint32_t call, uint64_t now) {
  if (company_.silent) return {0, "", true};
  if (wctp_.httpStatus != 0) {
    return {wctp_.httpStatus, "pagesim: HTTP " + std::to_string(wctp_.httpStatus) + "\n", false};
  }
  if (company_.garbageSeed) {
    // 1 plus a remainder of 0 to 31 gives 1 to 32 bytes, so the body is never empty.
    std::string noise(1 + garbage_() % kGarbageLimit, '\0');
    for (char& c : noise) c = static_cast<char>(garbage_() & 0xFF);
    return {200, noise, false};
  }
  std::optional<Submitted> page = ReadSubmit(body);
  if (!page) return Failure(300, "Not a wctp-SubmitRequest");
  // Counted before the checks, so refused pages use up errorCount too. With errorCount 2, pages 1
  // and 2 can get the error and page 3 no longer does.
  ++pages_;
  if (company_.password && page->securityCode != *company_.password) {
    return Failure(402, "Invalid securityCode");
  }
  if (company_.rejectPins.count(page->recipientId) != 0) {
    return Failure(403, "Invalid recipientID");
  }
  if (wctp_.errorCode != 0 && (wctp_.errorCount == 0 || pages_ <= wctp_.errorCount)) {
    return Failure(wctp_.errorCode, "pagesim error " + std::to_string(wctp_.errorCode));
  }
  AcceptedPage accepted;
  accepted.pin = page->recipientId;
  accepted.text = page->text;
  accepted.at = now;
  accepted.call = call;
  accepted.senderId = page->senderId;
  accepted.messageId = page->messageId;
  if (sink_) sink_(accepted);
  return {200, WctpConfirmation(true, 200, "Accepted"), false};
}

}  // namespace pagesim
