#include "frontend/ui/vixmlhandler.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"

int VIParseInteger(const char* text) {
  if (!text) return 0;
  errno = 0;
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int>(value);
}

VIXMLCallbackData::VIXMLCallbackData(VIXMLHandler* handler, VIXMLCallbackType type, void* clientData,
                                     _xmlNode* node, char* value)
    : mType(type), mClientData(clientData), mNode(node), mValue(value), mHandler(handler) {}

const char* VIXMLCallbackData::GetTagName() const {
  if (!mNode) return nullptr;
  return reinterpret_cast<const char*>(mNode->name);
}

char* VIXMLCallbackData::GetAttribute(const char* name) const {
  if (!mNode || !name) return nullptr;
  // libxml2 allocates with whatever its allocator is at the moment (the
  // game's heap while the front end runs inside the game): the caller gets
  // a copy from the C library's malloc, which its free() matches.
  xmlChar* value = xmlGetProp(mNode, reinterpret_cast<const xmlChar*>(name));
  if (!value) return nullptr;
  const size_t length = std::strlen(reinterpret_cast<const char*>(value));
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy) std::memcpy(copy, value, length + 1);
  xmlFree(value);
  return copy;
}

int VIXMLCallbackData::GetIntegerAttribute(const char* name, int defaultValue) const {
  char* text = GetAttribute(name);
  if (!text) return defaultValue;
  int value = VIParseInteger(text);
  std::free(text);
  return value;
}

VIXMLHandler::VIXMLHandler() = default;

VIXMLHandler::~VIXMLHandler() { mCallbacks.Clear(); }

void VIXMLHandler::PushXMLCallbackFunction(VIXMLCallbackFunction fn) {
  if (!fn) return;
  mCallbacks.Insert(fn, mCallbacks.Begin());
  mCurrent = fn;
}

void VIXMLHandler::PopXMLCallbackFunction() {
  if (mCallbacks.Size() == 0) return;
  mCallbacks.Erase(mCallbacks.Begin());
  mCurrent = mCallbacks.Size() == 0 ? nullptr : mCallbacks[mCallbacks.Begin()];
}

int VIXMLHandler::Parse(const char* buffer, int length) {
  if (!buffer || length < 0) {
    hostPrintf("VIXMLHandler: no page text to parse\n");
    return 1;
  }
  // Pages come from the disc: entities are left unexpanded, no DTD is
  // loaded and nothing is fetched from a network; libxml2's own error
  // printing is replaced by one line of ours.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  xmlResetLastError();
  xmlDocPtr doc = xmlReadMemory(buffer, length, nullptr, nullptr, options);
  if (!doc) {
    const xmlError* err = xmlGetLastError();
    if (err && err->message) {
      hostPrintf("VIXMLHandler: the page is not well-formed XML (line %d: %s)\n", err->line, err->message);
    } else {
      hostPrintf("VIXMLHandler: the page is not well-formed XML\n");
    }
    return 1;
  }
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root) ParseChild(root);
  xmlFreeDoc(doc);
  return 0;
}

void VIXMLHandler::ParseChild(_xmlNode* node) {
  if (!mCurrent) return;
  VIXMLCallbackData data(this, VIXML_CALLBACK_START, mClientData, node, nullptr);
  mCurrent(data);
  for (xmlNodePtr child = node->children; child; child = child->next) {
    // Text is told by the node's kind (a CDATA section has no name, and an
    // element may well be named "text": pages compare names without regard
    // to case).
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      data.SetValue(reinterpret_cast<const char*>(child->content));
      continue;
    }
    if (!child->name) continue;
    // An entity reference is left unexpanded: its children are the
    // entity's own declaration, which a page may not use to multiply text.
    if (child->type == XML_ENTITY_REF_NODE) continue;
    ParseChild(child);
  }
  data.SetCallbackType(VIXML_CALLBACK_END);
  if (mCurrent) mCurrent(data);
}
