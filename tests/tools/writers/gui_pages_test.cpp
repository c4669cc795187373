// The page writer's text, byte for byte, and its fixture pages all parse.
#include "tools/writers/lobby/gui_pages.h"

#include <gtest/gtest.h>

#include "frontend/ui/vixmlhandler.h"

namespace {

using namespace toolwriters;

TEST(GuiPagesWriter, WritesTheTreeWithEscapedValues) {
  const std::string text = pageXml(guiPage(2, 1).child(
      xml("Button").attr("name", "a&b").attr("val", "<\"x\">").child(xml("ButtonPos").attr("x", 1).attr("y", 0))));
  EXPECT_EQ(text,
            "<?xml version=\"1.0\"?>\n"
            "<PS2GUIPage gridWidth=\"2\" gridHeight=\"1\">\n"
            "  <Button name=\"a&amp;b\" val=\"&lt;&quot;x&quot;&gt;\">\n"
            "    <ButtonPos x=\"1\" y=\"0\"/>\n"
            "  </Button>\n"
            "</PS2GUIPage>\n");
  EXPECT_EQ(pageXml(guiPage(0, 0)), "<?xml version=\"1.0\"?>\n<PS2GUIPage/>\n");
}

void countElements(VIXMLCallbackData d) {
  if (d.GetCallbackType() == VIXML_CALLBACK_START) ++*static_cast<int*>(d.GetClientData());
}

TEST(GuiPagesWriter, EveryFixturePageIsWellFormed) {
  for (const auto& [path, text] : guiFixturePages()) {
    int elements = 0;
    VIXMLHandler h;
    h.SetClientData(&elements);
    h.PushXMLCallbackFunction(countElements);
    EXPECT_EQ(h.Parse(text.data(), static_cast<int>(text.size())), 0) << path;
    EXPECT_GE(elements, 2) << path;
  }
}

}  // namespace
