// The XML walk: start and end calls in document order, values from the last
// text child, the callback stack, attributes, and refused pages.
#include "frontend/ui/vixmlhandler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <libxml/xmlmemory.h>

#include "tests/support/host_capture.h"

namespace {

// Feeds small pages to the handler and compares the calls it makes with an expected list. walk()
// pushes the first callback and passes a Trace as client data; the callbacks add a line per call
// and may push or pop to change who hears the next one. The attribute tests use the same path with
// an Attrs record instead. One test swaps libxml2's allocator for a counting one, which has to be
// put back after the handler is gone.
struct Trace {
  std::vector<std::string> lines;
  int popAtEndOf = 0;  // pop when an element of this depth-tag ends
};

// An end call for item holding a reads "inner end item [a]". The brackets are left out only for a
// null value, so an empty string would still show as [].
std::string describe(const char* who, const VIXMLCallbackData& d) {
  std::string s = who;
  s += d.GetCallbackType() == VIXML_CALLBACK_START ? " start " : " end ";
  s += d.GetTagName() ? d.GetTagName() : "?";
  if (d.GetValue()) s += std::string(" [") + d.GetValue() + "]";
  return s;
}

// Declared ahead because outer pushes it.
void inner(VIXMLCallbackData d);

void outer(VIXMLCallbackData d) {
  auto* t = static_cast<Trace*>(d.GetClientData());
  t->lines.push_back(describe("outer", d));
  // "group" hands its children and its own end to the inner callback.
  if (d.GetCallbackType() == VIXML_CALLBACK_START && std::strcmp(d.GetTagName(), "group") == 0)
    d.GetXMLHandler()->PushXMLCallbackFunction(inner);
  d.SetValue("changed");  // a copy: the walk must not see this
}

// Its one pop, at the end of a group, answers the push made by outer. It never pushes itself, so a
// group nested in a group would pop too early.
void inner(VIXMLCallbackData d) {
  auto* t = static_cast<Trace*>(d.GetClientData());
  t->lines.push_back(describe("inner", d));
  if (d.GetCallbackType() == VIXML_CALLBACK_END && std::strcmp(d.GetTagName(), "group") == 0)
    d.GetXMLHandler()->PopXMLCallbackFunction();
}

std::vector<std::string> walk(const std::string& xml, VIXMLCallbackFunction first, int* result = nullptr) {
  // The trace is declared before the handler and so outlives it; the handler holds only a pointer
  // to it.
  Trace t;
  VIXMLHandler h;
  h.SetClientData(&t);
  h.PushXMLCallbackFunction(first);
  int r = h.Parse(xml.data(), static_cast<int>(xml.size()));
  if (result) *result = r;
  return t.lines;
}

TEST(VIXMLHandlerTest, WalksDepthFirstWithTheCallbackStack) {
  int r = -1;
  auto lines = walk("<page>head<group><item>a</item>mid<!--c--></group><after>z</after>tail</page>", outer, &r);
  EXPECT_EQ(r, 0);
  // A comment node gets a start and an end call of its own, under the name comment and without its
  // contents as a value. It also follows mid inside the group, yet mid remains the value, because
  // the last text child counts and not the last child.
  std::vector<std::string> want = {
      "outer start page",
      "outer start group",
      // The push at group's start takes its children and its end call.
      "inner start item",
      "inner end item [a]",
      "inner start comment",
      "inner end comment",
      "inner end group [mid]",
      // The pop at group's end gives the following sibling back to outer.
      "outer start after",
      "outer end after [z]",
      // Text split by children: only the last text child counts.
      "outer end page [tail]",
  };
  EXPECT_EQ(lines, want);
}

TEST(VIXMLHandlerTest, AnElementNamedTextIsAnElementAndCdataIsText) {
  // libxml2 gives its text nodes the name "text" too, so the walk must go by node type: by name
  // alone, this element would be taken for text.
  auto lines = walk("<page><text>in</text><![CDATA[<raw>]]></page>", outer);
  std::vector<std::string> want = {"outer start page", "outer start text", "outer end text [in]",
                                   "outer end page [<raw>]"};
  EXPECT_EQ(lines, want);
}

TEST(VIXMLHandlerTest, ElementWithoutTextEndsWithNullValue) {
  // A self-closed element and an open and close pair with nothing between them must look alike,
  // with no value at the end.
  auto lines = walk("<page><empty/><e2 a='1'></e2></page>", outer);
  std::vector<std::string> want = {"outer start page", "outer start empty", "outer end empty",
                                   "outer start e2",   "outer end e2",      "outer end page"};
  EXPECT_EQ(lines, want);
}

// Pops while its own start call is still running, so the stack is already empty when the walk
// turns to the children.
void popper(VIXMLCallbackData d) {
  auto* t = static_cast<Trace*>(d.GetClientData());
  t->lines.push_back(describe("popper", d));
  if (d.GetCallbackType() == VIXML_CALLBACK_START) d.GetXMLHandler()->PopXMLCallbackFunction();
}

TEST(VIXMLHandlerTest, WithoutCurrentCallbackTheRestIsSkipped) {
  // The root's start pops the only callback: no children, no end call.
  auto lines = walk("<page><a/><b/></page>", popper);
  EXPECT_EQ(lines, std::vector<std::string>{"popper start page"});
  // With nothing pushed, nothing is called at all.
  Trace t;
  VIXMLHandler h;
  h.SetClientData(&t);
  const char xml[] = "<page/>";
  // The length leaves out the terminating zero, which is not part of the page.
  EXPECT_EQ(h.Parse(xml, sizeof xml - 1), 0);
  EXPECT_TRUE(t.lines.empty());
}

TEST(VIXMLHandlerTest, PushNullAndPopEmptyChangeNothing) {
  VIXMLHandler h;
  h.PopXMLCallbackFunction();
  // The extra pop leaves the depth at 0 and not below, so the push that follows counts from a
  // sound base.
  EXPECT_EQ(h.GetCallbackDepth(), 0);
  EXPECT_EQ(h.GetCurrentCallback(), nullptr);
  h.PushXMLCallbackFunction(outer);
  h.PushXMLCallbackFunction(nullptr);
  // The null was not stacked: the depth stays 1, and one pop later on is enough to remove outer.
  EXPECT_EQ(h.GetCallbackDepth(), 1);
  EXPECT_EQ(h.GetCurrentCallback(), &outer);
  h.PushXMLCallbackFunction(inner);
  EXPECT_EQ(h.GetCurrentCallback(), &inner);
  h.PopXMLCallbackFunction();
  EXPECT_EQ(h.GetCurrentCallback(), &outer);
  h.PopXMLCallbackFunction();
  EXPECT_EQ(h.GetCurrentCallback(), nullptr);
}

struct Attrs {
  std::string text;
  bool missingIsNull = false;
  int ints[5] = {};
  int big = 0, small = 0;
};

void readAttrs(VIXMLCallbackData d) {
  if (d.GetCallbackType() != VIXML_CALLBACK_START) return;
  auto* a = static_cast<Attrs*>(d.GetClientData());
  // GetAttribute returns a copy from the C heap that the caller must free. Null means the
  // attribute is absent, and free() accepts that.
  char* s = d.GetAttribute("name");
  a->text = s ? s : "(none)";
  std::free(s);
  char* missing = d.GetAttribute("Name");  // case matters
  a->missingIsNull = missing == nullptr && d.GetAttribute(nullptr) == nullptr;
  std::free(missing);
  // The second argument comes back only when the attribute is absent or the name is null. A value
  // that is present but has no digits gives 0, so "letters" yields 0 and "absent" yields 99.
  a->ints[0] = d.GetIntegerAttribute("neg", 99);
  a->ints[1] = d.GetIntegerAttribute("letters", 99);
  a->ints[2] = d.GetIntegerAttribute("lead", 99);
  a->ints[3] = d.GetIntegerAttribute("absent", 99);
  a->ints[4] = d.GetIntegerAttribute(nullptr, 7);
  a->big = d.GetIntegerAttribute("big", 99);
  a->small = d.GetIntegerAttribute("small", 99);
}

TEST(VIXMLHandlerTest, AttributesAreCopiedAndConvertedLikeAtoi) {
  Attrs a;
  VIXMLHandler h;
  h.SetClientData(&a);
  h.PushXMLCallbackFunction(readAttrs);
  std::string xml =
      "<w name='OK button' neg='-3' letters='abc' lead='12px' big='99999999999999999999' small='-3000000000'/>";
  ASSERT_EQ(h.Parse(xml.data(), static_cast<int>(xml.size())), 0);
  EXPECT_EQ(a.text, "OK button");
  EXPECT_TRUE(a.missingIsNull);
  EXPECT_EQ(a.ints[0], -3);
  EXPECT_EQ(a.ints[1], 0);
  // Conversion stops at the first character that is not a digit, so 12px gives 12.
  EXPECT_EQ(a.ints[2], 12);
  EXPECT_EQ(a.ints[3], 99);
  EXPECT_EQ(a.ints[4], 7);
  // Beyond the 32-bit range: the nearest end of it.
  EXPECT_EQ(a.big, 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, so its negative cannot be
  // written directly.
  EXPECT_EQ(a.small, -2147483647 - 1);

  // Data without a node has no name and no attributes; the getters answer with null or the given
  // default.
  VIXMLCallbackData none(&h, VIXML_CALLBACK_START, nullptr, nullptr, nullptr);
  EXPECT_EQ(none.GetTagName(), nullptr);
  EXPECT_EQ(none.GetAttribute("name"), nullptr);
  EXPECT_EQ(none.GetIntegerAttribute("name", 5), 5);
}

// libxml2's blocks 16 bytes into a C library block, so that freeing one
// with free() would fail at once.
int gXmlBlocks = 0;
// Returns an address 16 bytes past the real start, which keeps the alignment malloc gives on
// common 64-bit platforms.
void* offsetMalloc(size_t n) {
  auto* p = static_cast<char*>(std::malloc(n + 16));
  ++gXmlBlocks;
  return p ? p + 16 : nullptr;
}
void offsetFree(void* p) {
  // A null has no block behind it: it must neither lower the count nor be moved back by 16.
  if (!p) return;
  --gXmlBlocks;
  std::free(static_cast<char*>(p) - 16);
}
// Moves back to the real start before resizing and forward again afterwards. The count stays as it
// is, since one block takes the place of another.
void* offsetRealloc(void* p, size_t n) {
  if (!p) return offsetMalloc(n);
  auto* q = static_cast<char*>(std::realloc(static_cast<char*>(p) - 16, n + 16));
  return q ? q + 16 : nullptr;
}
// Goes through offsetMalloc because libxml2 releases these strings with offsetFree.
char* offsetStrdup(const char* s) {
  const size_t n = std::strlen(s) + 1;
  auto* p = static_cast<char*>(offsetMalloc(n));
  if (p) std::memcpy(p, s, n);
  return p;
}

TEST(VIXMLHandlerTest, AttributesAreTheCallersToFreeWhateverLibxmlAllocatesWith) {
  // libxml2's lasting global blocks are set up under the usual allocator first. Made after the
  // swap, they would be counted and later freed by the wrong function.
  xmlInitParser();
  xmlFreeFunc f;
  xmlMallocFunc m;
  xmlReallocFunc r;
  xmlStrdupFunc d;
  xmlMemGet(&f, &m, &r, &d);
  xmlMemSetup(offsetFree, offsetMalloc, offsetRealloc, offsetStrdup);
  gXmlBlocks = 0;
  Attrs a;
  {
    // The inner scope ends the handler's life before the old functions return, so whatever it
    // holds is released by the allocator it came from.
    VIXMLHandler h;
    h.SetClientData(&a);
    h.PushXMLCallbackFunction(readAttrs);
    std::string xml = "<w name='OK button' neg='-3'/>";
    EXPECT_EQ(h.Parse(xml.data(), static_cast<int>(xml.size())), 0);
  }
  xmlMemSetup(f, m, r, d);
  EXPECT_EQ(a.text, "OK button");
  EXPECT_EQ(a.ints[0], -3);
  // Zero means that every block libxml2 took came back through offsetFree, while readAttrs
  // released its copies with plain free().
  EXPECT_EQ(gXmlBlocks, 0);
}

TEST(VIXMLHandlerTest, MalformedPagesAreRefusedWithAMessageAndNoCalls) {
  const char* bad[] = {"<page><a></page>", "", "not xml at all", "<page attr=noquote/>"};
  for (const char* xml : bad) {
    LogCapture log;
    int r = 0;
    auto lines = walk(xml, outer, &r);
    EXPECT_EQ(r, 1) << xml;
    // The first page breaks only at its closing tag, yet page gets no start call: the whole text
    // is parsed before the walk begins.
    EXPECT_TRUE(lines.empty()) << xml;
    EXPECT_TRUE(log.contains("not well-formed XML")) << xml << ": " << log.text();
  }
  VIXMLHandler h;
  EXPECT_EQ(h.Parse(nullptr, 4), 1);
  EXPECT_EQ(h.Parse("<a/>", -1), 1);
}

TEST(VIXMLHandlerTest, EntitiesAreNotExpandedAndNothingIsFetched) {
  // An external entity must not pull a file in; an internal one is not
  // substituted into the walk.
  std::string xml =
      "<!DOCTYPE page [<!ENTITY ext SYSTEM \"file:///etc/hostname\"><!ENTITY in \"inside\">]>"
      "<page><a>&ext;</a><b>x&in;</b></page>";
  // The references are passed over without failing the page: a holds nothing else and ends without
  // a value, and b keeps only its x.
  int r = -1;
  auto lines = walk(xml, outer, &r);
  EXPECT_EQ(r, 0);
  std::vector<std::string> want = {"outer start page", "outer start a", "outer end a",
                                   "outer start b",    "outer end b [x]", "outer end page"};
  EXPECT_EQ(lines, want);
}

}  // namespace
