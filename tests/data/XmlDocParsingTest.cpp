#include "data/XmlDocParsing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kest {
namespace {

std::shared_ptr<XmlTable> Parse(std::string_view text) {
    XmlDocParsing parser;
    return parser.Parse(text);
}

// The first element reached by a path, failing the test when there is none.
std::shared_ptr<XmlTable> Node(const XmlTable& doc, std::string_view path) {
    auto node = doc.GetNode(path);
    EXPECT_TRUE(node) << "no element at " << path;
    return node ? node : std::make_shared<XmlTable>();
}

TEST(XmlDocParsing, ServerConfigurationShape) {
    auto doc = Parse("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<!-- server switches -->\n"
                     "<Resource>\n"
                     "  <Resource ID=\"Patch\" Value=\"3\" />\n"
                     "  <Resource ID=\"Debug\" Value=\"1\"/>\n"
                     "</Resource>\n");
    auto list = doc->GetNodeList("Resource>0>Resource");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ((*list)[0]->GetValue("@ID"), "Patch");
    EXPECT_EQ((*list)[0]->GetValue("@Value"), "3");
    EXPECT_EQ((*list)[0]->GetValue("_name"), "Resource");
    // `Value="1"/>` with no blank still closes the element at "/>".
    EXPECT_EQ((*list)[1]->GetValue("@Value"), "1");
    // The root element name alone gives the list of root elements.
    auto roots = doc->GetNodeList("Resource");
    ASSERT_TRUE(roots);
    EXPECT_EQ(roots->Count(), 1);
    // Line ends between the skipped prolog parts are the document's text.
    EXPECT_EQ(doc->GetValue("_text"), "\n\n");
    EXPECT_FALSE(doc->Contains("_name"));
}

TEST(XmlDocParsing, AttributeForms) {
    struct Case {
        const char* xml;
        const char* key;
        std::optional<std::string> text; // none: expect a boolean true
    };
    const Case cases[] = {
        {"<a x='1\">", "@x", "1"}, // opened by one quote kind, closed by the other
        {"<a x=\"1\"/>", "@x", "1"},
        {"<a x = \"1\">", "@x", ""}, // blanks around "=" lose the quoted value
        {"<a x=1>", "@x", ""},       // unquoted values are not read
        {"<a flag/>", "@flag", std::nullopt},
        {"<a flag>", "@flag", ""},
        {"<a v=\"x > y\">", "@v", "x > y"}, // ">" inside quotes is part of the value
        {"<a x=\"1\" x=\"2\">", "@x", "2"}, // a repeated attribute keeps the later value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        auto a = Node(*Parse(c.xml), "a>0");
        const XmlObject* value = a->Find(c.key);
        ASSERT_NE(value, nullptr);
        if (c.text) {
            ASSERT_TRUE(std::holds_alternative<std::string>(*value));
            EXPECT_EQ(std::get<std::string>(*value), *c.text);
        } else {
            ASSERT_TRUE(std::holds_alternative<bool>(*value));
            EXPECT_TRUE(std::get<bool>(*value));
            EXPECT_EQ(a->GetValue(c.key), std::nullopt); // a boolean is no text
        }
    }
}

TEST(XmlDocParsing, ElementText) {
    auto doc = Parse("<r>head<e>a &amp; b</e><f><![CDATA[<g>x</g>]]></f>\n  <h>t</h>\n</r>");
    auto r = Node(*doc, "r>0");
    EXPECT_EQ(Node(*doc, "r>0>e>0")->GetValue("_text"), "a &amp; b"); // entities stay
    auto f = Node(*doc, "r>0>f>0");
    EXPECT_EQ(f->GetValue("_text"), "<g>x</g>");
    EXPECT_FALSE(f->Contains("g"));
    // A parent with children ends with the whitespace before its closing tag.
    EXPECT_EQ(r->GetValue("_text"), "\n");
    // A child starts with the parent's text at the moment it opened.
    EXPECT_EQ(Node(*doc, "r>0>h>0")->GetValue("_text"), "t");
    auto inherit = Parse("<p>x<q /></p>");
    EXPECT_EQ(Node(*inherit, "p>0>q>0")->GetValue("_text"), "x");
    // Children of one name keep document order.
    auto order = Parse("<r><i n=\"1\"/><j /><i n=\"2\"/></r>");
    EXPECT_EQ(order->GetValue("r>0>i>1>@n"), "2");
}

TEST(XmlDocParsing, SkippedConstructs) {
    auto doc = Parse("\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE r [ <!ENTITY e \"v\"> ]-->"
                     "<r><!-- <x/> --><?pi <y/> ?><z /></r>");
    auto r = Node(*doc, "r>0");
    EXPECT_FALSE(r->Contains("x"));
    EXPECT_FALSE(r->Contains("y"));
    EXPECT_TRUE(r->Contains("z"));
    EXPECT_EQ(doc->GetValue("_text"), "");
    // "<![CDATA[" needs a character after it; otherwise it is skipped like a comment.
    auto shortCData = Parse("<r><![CDATA[");
    EXPECT_EQ(Node(*shortCData, "r>0")->GetValue("_text"), "");
}

TEST(XmlDocParsing, MalformedInputIsTolerated) {
    // "<" followed by a blank or ">" is kept as text.
    auto lone = Parse("<r>a < b <> c</r>");
    EXPECT_EQ(Node(*lone, "r>0")->GetValue("_text"), "a < b <> c");
    // Extra closing tags leave the document table current instead of emptying the stack.
    auto extra = Parse("</x></y><a />tail</z><b />");
    EXPECT_TRUE(extra->Contains("a"));
    EXPECT_TRUE(extra->Contains("b"));
    EXPECT_EQ(extra->GetValue("_text"), "tail");
    // Closing names are not checked; unclosed elements are simply left open.
    auto loose = Parse("<a><b></a><c>");
    EXPECT_TRUE(Node(*loose, "a>0")->Contains("c")); // "</a>" closed b
    EXPECT_FALSE(Node(*loose, "a>0>b>0")->Contains("c"));
    for (const char* text : {"", "<", "<a", "<a x=\"", "<!--", "<?", "<![CDATA[x", "\"'/>"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Parse(text)->GetValue("_text"), "");
    }
}

TEST(XmlDocParsing, TagNamesEndOnlyAtBlankOrGreaterThan) {
    // Self-closing needs a blank before "/>": "<a/>" opens an element named "a/".
    auto slash = Parse("<a/><b />");
    EXPECT_TRUE(slash->Contains("a/"));
    EXPECT_TRUE(Node(*slash, "a/>0")->Contains("b"));
    // A tab is an ordinary character inside tags.
    EXPECT_TRUE(Parse("<a\tx=\"1\">")->Contains("a\tx=\"1\""));
}

TEST(XmlDocParsing, ParserIsReusable) {
    XmlDocParsing parser;
    auto first = parser.Parse("<a x=\"");
    auto second = parser.Parse("<b y=\"1\"/>");
    EXPECT_FALSE(second->Contains("a"));
    EXPECT_EQ(second->GetValue("b>0>@y"), "1");
}

TEST(XmlTable, PathLookup) {
    auto doc = Parse("<Assets Version=\"7\"><Bundle Asset=\"main/a\" flag/><Bundle /></Assets>");
    EXPECT_EQ(doc->GetValue("Assets>0>@Version"), "7");
    EXPECT_EQ(doc->GetValue("Assets>0>Bundle>0>@Asset"), "main/a");
    EXPECT_EQ(doc->GetValue("Assets>0>missing"), "");        // absent key: empty text
    EXPECT_EQ(doc->GetValue("Assets>0>@Version>more"), "7"); // a text ends the walk
    EXPECT_EQ(doc->GetValue("Assets>0>Bundle>0>@flag"), std::nullopt);
    EXPECT_EQ(doc->GetNodeList("Assets>0>Bundle")->Count(), 2);
    EXPECT_EQ(doc->GetNode("Assets>0>Bundle"), nullptr); // a list is no node
    EXPECT_EQ(doc->GetNodeList("Assets>0>Bundle>1"), nullptr);
    EXPECT_TRUE(doc->GetNode("Assets>0>Bundle>1"));
    EXPECT_EQ(doc->GetNodeList("nothing"), nullptr);
    EXPECT_TRUE(std::holds_alternative<std::string>(doc->GetObject("")));

    for (const char* bad : {"Assets>1", "Assets>-1", "Assets>x", "Assets>", "Assets>0>Bundle>2",
                            "Assets>0>Bundle> 1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(doc->GetObject(bad), XmlPathError);
    }
}

TEST(XmlTable, ManyKeysStayAddressable) {
    std::string xml = "<a";
    for (int i = 0; i < 100; ++i) {
        xml += " k" + std::to_string(i) + "=\"" + std::to_string(i * 7) + "\"";
    }
    xml += " k5=\"again\"/>";
    auto a = Node(*Parse(xml), "a>0");
    EXPECT_EQ(a->size(), 102u); // 100 attributes, "_text", "_name"
    EXPECT_EQ(a->GetValue("@k99"), "693");
    EXPECT_EQ(a->GetValue("@k5"), "again");
    EXPECT_TRUE(a->Remove("@k0"));
    EXPECT_EQ(a->GetValue("@k1"), "7");
    EXPECT_EQ(a->GetValue("@k0"), "");
}

} // namespace
} // namespace kest
