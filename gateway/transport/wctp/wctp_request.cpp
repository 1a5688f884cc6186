/*
 * Builds the request as a libxml2 tree, writes it out and then looks for the security code in the
 * finished text, since its place and escaped length are known only there. Values go through
 * XmlSafe first, because libxml2 escapes markup but does not drop what XML cannot hold.
 * WctpMaskedRequest relies on the offset and length found by the builder.
 */
#include "gateway/transport/wctp/wctp_request.h"

#include <libxml/chvalid.h>
#include <libxml/tree.h>
#include <libxml/xmlstring.h>
#include <time.h>

#include <algorithm>
#include <memory>

namespace gateway {
namespace {

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const xmlChar* X(const std::string& text) { return X(text.c_str()); }

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// A text XML 1.0 can carry: every character that is not UTF-8 or not an
// XML character becomes one blank.
std::string XmlSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Goes in as the number of bytes that may be read, so the end of the text is not passed, and
    // comes back as the number the character takes.
    int length = static_cast<int>(std::min<size_t>(text.size() - i, 4));
    int c = xmlGetUTF8Char(reinterpret_cast<const unsigned char*>(text.data() + i), &length);
    // Only one byte is given up, so reading starts again right behind it: a lone \xe9 before " x"
    // becomes a blank and " x" is kept. A NUL becomes a blank too, so c_str() does not cut the
    // value short later.
    if (c < 0 || length <= 0 || !xmlIsCharQ(c)) {
      out += ' ';
      ++i;
      continue;
    }
    out.append(text.substr(i, static_cast<size_t>(length)));
    i += static_cast<size_t>(length);
  }
  return out;
}

xmlNode* Child(xmlNode* parent, const char* name) {
  return xmlNewChild(parent, nullptr, X(name), nullptr);
}

void Attribute(xmlNode* node, const char* name, std::string_view value) {
  // libxml2 copies the value, so the temporary string may go after the call; the escaping happens
  // when the document is written.
  xmlNewProp(node, X(name), X(XmlSafe(value)));
}

}  // namespace

WctpRequest BuildWctpSubmitRequest(const WctpSubmit& submit) {
  std::unique_ptr<xmlDoc, DocFree> doc(xmlNewDoc(X("1.0")));
  // This only puts the DOCTYPE line into the document; the DTD itself is not fetched.
  xmlCreateIntSubset(doc.get(), X("wctp-Operation"), nullptr, X(kWctpDtdSystemId));
  xmlNode* operation = xmlNewDocNode(doc.get(), nullptr, X("wctp-Operation"), nullptr);
  // From here the document owns the element and all that is added below it, and DocFree frees them
  // together.
  xmlDocSetRootElement(doc.get(), operation);
  Attribute(operation, "wctpVersion", kWctpVersion);

  xmlNode* request = Child(operation, "wctp-SubmitRequest");
  xmlNode* header = Child(request, "wctp-SubmitHeader");
  Attribute(header, "submitTimestamp", submit.submitTimestamp);
  xmlNode* originator = Child(header, "wctp-Originator");
  Attribute(originator, "senderID", submit.senderId);
  if (!submit.securityCode.empty()) Attribute(originator, "securityCode", submit.securityCode);
  xmlNode* control = Child(header, "wctp-MessageControl");
  Attribute(control, "messageID", submit.messageId);
  Attribute(control, "allowResponse", "false");
  xmlNode* recipient = Child(header, "wctp-Recipient");
  Attribute(recipient, "recipientID", submit.recipientId);
  xmlNode* payload = Child(request, "wctp-Payload");
  // xmlNewTextChild escapes its content; xmlNewChild would read entities.
  xmlNewTextChild(payload, nullptr, X("wctp-Alphanumeric"), X(XmlSafe(submit.text)));

  xmlChar* memory = nullptr;
  int size = 0;
  // Naming UTF-8 keeps characters beyond ASCII as they are instead of as numeric references. On
  // failure memory stays null and the request's xml stays empty.
  xmlDocDumpFormatMemoryEnc(doc.get(), &memory, &size, "UTF-8", 1);
  WctpRequest built;
  if (memory != nullptr) {
    built.xml.assign(reinterpret_cast<const char*>(memory), static_cast<size_t>(size));
    xmlFree(memory);
  }
  if (!submit.securityCode.empty()) {
    // The first such text is the attribute: everything before it is fixed
    // or an attribute value, in which a quote is always escaped.
    constexpr std::string_view kSecret = " securityCode=\"";
    size_t at = built.xml.find(kSecret);
    if (at != std::string::npos) {
      built.secretOffset = at + kSecret.size();
      size_t end = built.xml.find('"', built.secretOffset);
      // A quote inside the value is written as &quot;, so the next plain quote ends the attribute.
      // The length counts escaped characters: the code a"b stands as a&quot;b and gives 8.
      built.secretLength = end == std::string::npos ? 0 : end - built.secretOffset;
    }
  }
  return built;
}

std::string WctpMaskedRequest(const WctpRequest& request) {
  std::string masked = request.xml;
  // replace throws when the offset lies behind the end, hence the check. Without a security code
  // both numbers are 0 and nothing changes.
  if (request.secretOffset + request.secretLength <= masked.size()) {
    masked.replace(request.secretOffset, request.secretLength, request.secretLength, '*');
  }
  return masked;
}

// The text names no zone, so the reader has to know that it is UTC; 0 gives 1970-01-01T00:00:00.
std::string WctpTimestamp(long long unixSeconds) {
  time_t seconds = static_cast<time_t>(unixSeconds);
  tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  ::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return text;
}

}  // namespace gateway
