// XML pages of the front end's windows, through the handler that walks a
// parsed page with a stack of element callbacks.
//
// Input: the page. It is parsed; the callbacks read every element's name,
// text and attributes (as text and as numbers) and push a callback for
// nested elements and pop it at their end, as the window code does.
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/ui/vixmlhandler.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"

namespace {

const char* const kAttributes[] = {"id", "x", "y", "width", "text", "font", "", "name"};

void element(VIXMLCallbackData d);

void nested(VIXMLCallbackData d) {
  if (d.GetCallbackType() == VIXML_CALLBACK_END) {
    d.GetXMLHandler()->PopXMLCallbackFunction();
    return;
  }
  element(d);
}

void element(VIXMLCallbackData d) {
  if (d.GetCallbackType() == VIXML_CALLBACK_END) return;
  unsigned sum = 0;
  if (const char* name = d.GetTagName()) sum += static_cast<unsigned char>(name[0]);
  if (const char* value = d.GetValue()) sum += static_cast<unsigned char>(value[0]);
  for (const char* a : kAttributes) {
    if (char* v = d.GetAttribute(a)) {
      sum += static_cast<unsigned char>(v[0]);
      std::free(v);
    }
    sum += static_cast<unsigned>(d.GetIntegerAttribute(a, -1));
  }
  (void)sum;
  if (d.GetXMLHandler()->GetCallbackDepth() < 32) d.GetXMLHandler()->PushXMLCallbackFunction(nested);
}

}  // namespace

FUZZ_TARGET(xmlpage) {
  fuzzMustNotStop([&] {
    VIXMLHandler handler;
    handler.PushXMLCallbackFunction(element);
    handler.Parse(reinterpret_cast<const char*>(data), static_cast<int>(size));
  });
  return 0;
}

FUZZ_SEEDS(xmlpage) {
  auto b = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  return {{"page.xml", b("<?xml version=\"1.0\"?>\n<page id=\"main\" width=\"640\">\n"
                         "  <button id=\"1\" x=\"10\" y=\"20\" text=\"Start\"/>\n"
                         "  <list name=\"rooms\"><item>Hall</item><item font=\"big\">Cellar &amp; more</item></list>\n"
                         "</page>\n")},
          {"entities.xml", b("<!DOCTYPE w [<!ENTITY a \"x\">]><w y=\"-2147483649\">&a;<!-- c --><![CDATA[<raw>]]></w>")}};
}
