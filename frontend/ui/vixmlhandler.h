// A small event-driven walk over a parsed XML page: the start and the end of
// every element go to the callback on top of a stack that the callbacks
// themselves push and pop, so that each callback sees only the elements it
// understands.
#pragma once

#include <libxml/tree.h>

#include "frontend/core/base/vilist.h"

class VIXMLHandler;

// The decimal number at the start of text as atoi reads it (blanks, a sign,
// digits; 0 when there are none), but checked: a number beyond the 32-bit
// range reads as the nearest end of it.
int VIParseInteger(const char* text);

enum VIXMLCallbackType : int32_t {
  VIXML_CALLBACK_START = 0,
  VIXML_CALLBACK_END = 1,
};

class VIXMLCallbackData {
 public:
  VIXMLCallbackData(VIXMLHandler* handler, VIXMLCallbackType type, void* clientData, _xmlNode* node, char* value);

  VIXMLHandler* GetXMLHandler() const { return mHandler; }
  VIXMLCallbackType GetCallbackType() const { return mType; }
  void SetCallbackType(VIXMLCallbackType type) { mType = type; }
  void* GetClientData() const { return mClientData; }
  _xmlNode* GetNode() const { return mNode; }
  const char* GetValue() const { return mValue; }
  void SetValue(const char* value) { mValue = value; }

  // The element's name; null without a node.
  const char* GetTagName() const;
  // A copy of the attribute's value that the caller releases with free();
  // null without a node, a name or such an attribute.
  char* GetAttribute(const char* name) const;
  // The attribute's leading decimal number (VIParseInteger), or the default
  // when it is missing.
  int GetIntegerAttribute(const char* name, int defaultValue) const;

 private:
  VIXMLCallbackType mType;
  void* mClientData;
  _xmlNode* mNode;
  const char* mValue;  // not owned: the text lives in the parsed document
  VIXMLHandler* mHandler;
};

using VIXMLCallbackFunction = void (*)(VIXMLCallbackData);

class VIXMLHandler {
 public:
  VIXMLHandler();
  ~VIXMLHandler();
  VIXMLHandler(const VIXMLHandler&) = delete;
  VIXMLHandler& operator=(const VIXMLHandler&) = delete;

  void SetClientData(void* data) { mClientData = data; }
  void* GetClientData() const { return mClientData; }

  void PushXMLCallbackFunction(VIXMLCallbackFunction fn);
  void PopXMLCallbackFunction();
  VIXMLCallbackFunction GetCurrentCallback() const { return mCurrent; }
  int GetCallbackDepth() const { return mCallbacks.Size(); }

  // 1 when the buffer is not a well-formed document (nothing is called),
  // else 0, also when it has no root element.
  int Parse(const char* buffer, int length);
  void ParseChild(_xmlNode* node);

 private:
  VIList<VIXMLCallbackFunction> mCallbacks;  // front = top
  VIXMLCallbackFunction mCurrent = nullptr;
  void* mClientData = nullptr;
};
