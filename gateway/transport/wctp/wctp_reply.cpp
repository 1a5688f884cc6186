/*
 * Turns a reply body into a kind, a code and one line of text. ParseWctpReply checks the size,
 * sets up the loader, parses with handlers that stop at the first entity declaration, and walks
 * from wctp-Operation through wctp-Confirmation to the first element inside, which Outcome reads.
 * A step that does not fit ends in NotWctp with its reason. The handlers report through a bool
 * that the parser context points to.
 */
#include "gateway/transport/wctp/wctp_reply.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <memory>
#include <mutex>

namespace gateway {
namespace {

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
  void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

// No entity or DTD of a reply is ever fetched, whatever a document says.
xmlParserInput* RefuseExternal(const char*, const char*, xmlParserCtxt*) { return nullptr; }

// The loader is a setting of the whole process in libxml2, so once is enough; call_once also makes
// a second thread wait until it is in place before it parses.
void InstallLoader() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseExternal);
  });
}

// A reply that declares an entity is refused before the entity can be
// used: expansion is how XML bombs work, and WCTP needs none.
void RefuseEntity(void* data, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  // libxml2 hands its SAX handlers the parser context as their data, and _private holds the
  // address of the flag that ParseWctpReply looks at after the parse.
  auto* context = static_cast<xmlParserCtxt*>(data);
  *static_cast<bool*>(context->_private) = true;
  xmlStopParser(context);
}
void RefuseUnparsedEntity(void* data, const xmlChar*, const xmlChar*, const xmlChar*,
                          const xmlChar*) {
  // RefuseEntity uses nothing but data, so the other arguments can stay empty.
  RefuseEntity(data, nullptr, 0, nullptr, nullptr, nullptr);
}

WctpReply NotWctp(std::string why) { return {WctpReply::Kind::kNotWctp, -1, std::move(why)}; }

bool Named(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, X(name)) == 0;
}

// Steps over the blanks and comments that an indented reply has between its elements.
const xmlNode* FirstElement(const xmlNode* parent) {
  for (const xmlNode* n = parent->children; n != nullptr; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) return n;
  }
  return nullptr;
}

// Looks at the node, its later siblings and everything below them. A reply that names an outside
// DTD can refer to an entity it never declares and still be well-formed; the reference then stays
// in the tree as a node of its own. The recursion goes as deep as the tree, which libxml2 bounds
// without XML_PARSE_HUGE.
bool HasEntityReference(const xmlNode* node) {
  for (const xmlNode* n = node; n != nullptr; n = n->next) {
    if (n->type == XML_ENTITY_REF_NODE) return true;
    if (n->children != nullptr && HasEntityReference(n->children)) return true;
  }
  return false;
}

// The carrier's text goes into log lines and the router's reason: one line,
// of a bounded length.
std::string Trimmed(std::string text) {
  for (char& c : text) {
    // Without the cast a signed char would put the bytes of UTF-8 characters below 0x20 and blank
    // them.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  text = text.substr(begin, text.find_last_not_of(' ') - begin + 1);
  if (text.size() > kWctpTextMax) {
    // text[cut] is the first byte dropped. While it is a continuation byte the cut moves back to
    // the start of its character: with a two-byte character in bytes 159 and 160 the cut goes from
    // 160 to 159, and the whole character goes.
    size_t cut = kWctpTextMax;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

std::string AttributeText(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetNoNsProp(node, X(name));
  if (value == nullptr) return "";
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return Trimmed(std::move(text));
}

int Code(const std::string& text) {
  // At most three digits keep the value within 999, so the sum cannot overflow: "007" gives 7,
  // while "", "+20" and "1000" give -1.
  if (text.empty() || text.size() > 3) return -1;
  int code = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    code = code * 10 + (c - '0');
  }
  return code;
}

WctpReply Outcome(const xmlNode* result) {
  bool success = Named(result, "wctp-Success");
  if (!success && !Named(result, "wctp-Failure")) {
    return NotWctp("a wctp-Confirmation without wctp-Success or wctp-Failure");
  }
  WctpReply reply;
  reply.kind = success ? WctpReply::Kind::kSuccess : WctpReply::Kind::kFailure;
  reply.code = Code(AttributeText(result, success ? "successCode" : "errorCode"));
  reply.text = AttributeText(result, success ? "successText" : "errorText");
  if (reply.text.empty()) {
    // Some carriers put the text into the element instead.
    xmlChar* content = xmlNodeGetContent(result);
    // xmlNodeGetContent joins the text of everything below the element into a copy, which has to
    // be given back with xmlFree.
    if (content != nullptr) {
      reply.text = Trimmed(reinterpret_cast<const char*>(content));
      xmlFree(content);
    }
  }
  return reply;
}

}  // namespace

WctpReply ParseWctpReply(std::string_view body) {
  // Checked before the parser sees a byte; it also keeps the size within the int that
  // xmlCtxtReadMemory takes.
  if (body.size() > kWctpReplyMax) return NotWctp("a reply larger than 64 KiB");
  if (body.empty()) return NotWctp("an empty reply");
  InstallLoader();
  std::unique_ptr<xmlParserCtxt, ContextFree> context(xmlNewParserCtxt());
  if (!context) return NotWctp("no memory for the XML parser");
  bool entityDeclared = false;
  context->_private = &entityDeclared;
  // The handlers go into the table of this context alone and must be there before the parse
  // starts.
  context->sax->entityDecl = RefuseEntity;
  context->sax->unparsedEntityDecl = RefuseUnparsedEntity;
  // No XML_PARSE_NOENT (entities stay unexpanded), no DTD loading or
  // validation, no network, no huge documents.
  constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  std::unique_ptr<xmlDoc, DocFree> doc(xmlCtxtReadMemory(
      context.get(), body.data(), static_cast<int>(body.size()), "reply.xml", nullptr, kOptions));
  // Comes before the test for well-formedness, because a stopped parser fails that one too and the
  // reason would then be the wrong one.
  if (entityDeclared) return NotWctp("a reply that declares entities");
  if (!doc || !context->wellFormed) return NotWctp("a reply that is not XML");
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (root == nullptr || !Named(root, "wctp-Operation")) {
    return NotWctp("a reply without wctp-Operation");
  }
  if (HasEntityReference(root)) return NotWctp("a reply that refers to entities");
  const xmlNode* confirmation = FirstElement(root);
  if (confirmation == nullptr || !Named(confirmation, "wctp-Confirmation")) {
    return NotWctp("a wctp-Operation without wctp-Confirmation");
  }
  const xmlNode* result = FirstElement(confirmation);
  if (result == nullptr) return NotWctp("an empty wctp-Confirmation");
  return Outcome(result);
}

}  // namespace gateway
