// Every enumerated value in the game's layouts and its look (formatting,
// alignment, dimension and frame names, the booleans of the layouts) must be
// a name this CEGUI knows. CEGUI reads an unknown name as its default
// without a word: a question meant to be wrapped and centred is then cut
// after one line. The names are checked against CEGUI itself: a value is
// known when CEGUI writes back what it read.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <CEGUI/CEGUI.h>
#include <CEGUI/falagard/XMLEnumHelper.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include "TestSupport.h"

namespace {

using Check = std::function<bool(const std::string&)>;

// Round-trips a name through CEGUI's Falagard XML helper for the enum T. fromString turns a name
// it does not know into some other value, whose toString then differs from the input. So only a
// name that CEGUI reads and writes back unchanged passes. For example, "CentreAligned" for
// HorizontalTextFormatting returns itself and passes, while "Centred" comes back as a different
// name and fails, and so does the empty string.
template <class T> bool knownName(const std::string& value)
{
    using Helper = CEGUI::FalagardXMLHelper<T>;
    return std::string(Helper::toString(Helper::fromString(value.c_str())).c_str()) == value;
}

// Uses the same round trip through PropertyHelper<bool>, so only the exact spelling CEGUI writes
// back counts. The first test shows that "true" and "false" pass, while "1" and "True" are
// rejected.
bool knownBool(const std::string& value)
{
    using Helper = CEGUI::PropertyHelper<bool>;
    return std::string(Helper::toString(Helper::fromString(value.c_str())).c_str()) == value;
}

// The checks are kept as std::function objects at namespace scope so that propertyCheck and the
// look table can point at them for the whole run. Text and picture formatting are separate CEGUI
// enums, so a name can pass one check and fail the other: the picture check rejects
// "WordWrapLeftAligned".
const Check textHorz = knownName<CEGUI::HorizontalTextFormatting>;
const Check textVert = knownName<CEGUI::VerticalTextFormatting>;
const Check imageHorz = knownName<CEGUI::HorizontalFormatting>;
const Check imageVert = knownName<CEGUI::VerticalFormatting>;

// If a file fails to load, a non-fatal failure with TinyXML's error text is recorded and the
// document is still returned. Callers must therefore check RootElement for null before walking it.
TiXmlDocument load(const std::string& path)
{
    TiXmlDocument document;
    EXPECT_TRUE(document.LoadFile(path.c_str())) << path << ": " << document.ErrorDesc();
    return document;
}

// Lists only the files directly inside the data folder, without recursion, whose extension equals
// the given one including its dot, such as ".layout". An empty result is flagged, so a moved or
// emptied folder cannot let a test pass on zero files.
std::vector<std::string> filesIn(const std::string& folder, const std::string& extension)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(test::dataPath(folder)))
        if (entry.path().extension() == extension) files.push_back(entry.path().string());
    EXPECT_FALSE(files.empty()) << folder;
    return files;
}

// The renderer of every window type of the scheme: a static text's
// formatting is one of text, a static image's one of the picture.
std::map<std::string, std::string> renderersOfTheScheme()
{
    std::map<std::string, std::string> renderers;
    const TiXmlDocument scheme = load(test::dataPath("gui/schemes/BWLook.scheme"));
    const TiXmlElement* root = scheme.RootElement();
    // If the scheme failed to load, the root is null, the loop is never entered and the map stays
    // empty. A mapping that lacks either attribute is skipped, and a window type that is mapped
    // twice keeps the renderer of its last mapping.
    for (const TiXmlElement* mapping = root ? root->FirstChildElement("FalagardMapping") : nullptr; mapping;
         mapping = mapping->NextSiblingElement("FalagardMapping")) {
        const char* type = mapping->Attribute("windowType");
        const char* renderer = mapping->Attribute("renderer");
        if (type && renderer) renderers[type] = renderer;
    }
    return renderers;
}

// The boolean properties that the layouts and the look set.
const char* const booleanProperties[] = {
    "AlwaysOnTop", "AutoSizeListHeight", "ClippedByParent", "CloseButtonEnabled", "FrameEnabled",
    "HorzFree",    "NonClient",          "ReadOnly",        "RollUpEnabled",      "SizingEnabled",
    "VertFree",    "VerticalScrollbar",  "Visible"};

// Linear search with an exact, case-sensitive comparison against the table above.
bool isBooleanProperty(const std::string& name)
{
    for (const char* known : booleanProperties)
        if (name == known) return true;
    return false;
}

// The checks of one <Property> of a window of that renderer; none for a
// property that holds no enumerated value.
const Check* propertyCheck(const std::string& renderer, const std::string& property)
{
    // The check is static so that the pointer returned still points at a live object after the
    // function returns.
    static const Check boolean = knownBool;
    if (isBooleanProperty(property)) return &boolean;
    // Only the renderer "Core/StaticImage" selects the picture enums. Any other renderer,
    // including the empty one of a type the scheme does not map, gets the text enums; checkWindow
    // reports such a placement separately.
    if (property == "HorzFormatting") return renderer == "Core/StaticImage" ? &imageHorz : &textHorz;
    if (property == "VertFormatting") return renderer == "Core/StaticImage" ? &imageVert : &textVert;
    return nullptr;
}

void checkWindow(const TiXmlElement& window, const std::map<std::string, std::string>& renderers,
                 const std::string& file, std::string renderer, int& checked)
{
    // A window with a type takes that type's renderer, and a type missing from the scheme gives
    // the empty renderer. A window without a type attribute keeps the renderer passed down from
    // its parent.
    if (const char* type = window.Attribute("type")) {
        const auto found = renderers.find(type);
        renderer = found == renderers.end() ? std::string() : found->second;
    }
    for (const TiXmlElement* property = window.FirstChildElement("Property"); property;
         property = property->NextSiblingElement("Property")) {
        const char* name = property->Attribute("name");
        const char* value = property->Attribute("value");
        // A property that lacks its name or value is skipped and not counted.
        if (!name || !value) continue;
        const Check* check = propertyCheck(renderer, name);
        if (!check) continue;
        // Formatting is only checked as such on static text or static image. On any other renderer
        // the misplaced property is flagged, and its value is still checked against the text
        // enums.
        if (std::string(name).find("Formatting") != std::string::npos) {
            EXPECT_TRUE(renderer == "Core/StaticText" || renderer == "Core/StaticImage")
                << file << ": " << name << " on a window of renderer \"" << renderer << "\"";
        }
        EXPECT_TRUE((*check)(value)) << file << ": " << name << "=\"" << value << "\" is no name CEGUI knows";
        // Every value checked is counted, whether it passes or fails, so that the test's lower
        // bound proves the layouts were really read.
        ++checked;
    }
    // Child windows are walked depth first and inherit this window's resolved renderer.
    for (const TiXmlElement* child = window.FirstChildElement("Window"); child;
         child = child->NextSiblingElement("Window"))
        checkWindow(*child, renderers, file, renderer, checked);
}

// The look's enumerated attributes: element, attribute, and the parent
// element that decides the kind where one name serves two ("" for any).
struct LookAttribute
{
    const char* element;
    const char* attribute;
    const char* parent;
    // The check is applied to the attribute's value when element and parent match. A parent of ""
    // matches any parent.
    Check check;
};

// HorzFormat and VertFormat each appear three times: under a TextComponent they are checked as
// text, and under an ImageryComponent or FrameComponent as picture. Under any other parent no row
// matches, and the element goes unchecked. One element can match several rows, as a
// PropertyDefinition does for its two flags; each match is checked and counted.
const LookAttribute lookAttributes[] = {
    {"HorzFormat", "type", "TextComponent", textHorz},
    {"VertFormat", "type", "TextComponent", textVert},
    {"HorzFormat", "type", "ImageryComponent", imageHorz},
    {"VertFormat", "type", "ImageryComponent", imageVert},
    {"HorzFormat", "type", "FrameComponent", imageHorz},
    {"VertFormat", "type", "FrameComponent", imageVert},
    {"HorzAlignment", "type", "", knownName<CEGUI::HorizontalAlignment>},
    {"VertAlignment", "type", "", knownName<CEGUI::VerticalAlignment>},
    {"Dim", "type", "", knownName<CEGUI::DimensionType>},
    {"UnifiedDim", "type", "", knownName<CEGUI::DimensionType>},
    {"AbsoluteDim", "type", "", knownName<CEGUI::DimensionType>},
    {"ImageDim", "dimension", "", knownName<CEGUI::DimensionType>},
    {"ImagePropertyDim", "dimension", "", knownName<CEGUI::DimensionType>},
    {"WidgetDim", "dimension", "", knownName<CEGUI::DimensionType>},
    {"FontDim", "type", "", knownName<CEGUI::FontMetricType>},
    {"OperatorDim", "op", "", knownName<CEGUI::DimensionOperator>},
    {"Image", "component", "FrameComponent", knownName<CEGUI::FrameImageComponent>},
    {"PropertyDefinition", "redrawOnWrite", "", knownBool},
    {"PropertyDefinition", "layoutOnWrite", "", knownBool},
};

void checkLook(const TiXmlElement& element, const std::string& file, int& checked)
{
    // The root's parent is the document node, which is not an element, so the root gets "" as its
    // parent name.
    const TiXmlNode* parentNode = element.Parent();
    const std::string parent = parentNode && parentNode->ToElement() ? parentNode->Value() : "";
    for (const LookAttribute& a : lookAttributes) {
        if (element.ValueStr() != a.element) continue;
        if (*a.parent && parent != a.parent) continue;
        const char* value = element.Attribute(a.attribute);
        // An element that matches but lacks the attribute is skipped uncounted.
        if (!value) continue;
        EXPECT_TRUE(a.check(value)) << file << " line " << element.Row() << ": <" << a.element << " "
                                    << a.attribute << "=\"" << value << "\"> is no name CEGUI knows";
        ++checked;
    }
    // A <Property> in a look or scheme file is checked only when its name is in the boolean list;
    // every other property name is ignored.
    if (element.ValueStr() == "Property") {
        const char* name = element.Attribute("name");
        const char* value = element.Attribute("value");
        if (name && value && isBooleanProperty(name)) {
            EXPECT_TRUE(knownBool(value))
                << file << " line " << element.Row() << ": " << name << "=\"" << value << "\"";
            ++checked;
        }
    }
    // Recursion visits every child element whatever its tag, because the attributes in the table
    // can sit at any depth.
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
        checkLook(*child, file, checked);
}

} // namespace

// The check itself tells the names apart, the misspellings of the past
// included.
TEST(GuiFormatting, TheCheckKnowsCeguisNames)
{
    struct Case
    {
        const Check* check;
        const char* value;
        bool known;
    };
    // A local copy is made because the cases hold the check's address.
    const Check boolean = knownBool;
    const Case cases[] = {
        {&textHorz, "WordWrapCentreAligned", true},
        {&textHorz, "WordWrapCentred", false},
        {&textHorz, "LeftAligned", true},
        {&textHorz, "CentreAligned", true},
        {&textHorz, "Centred", false},
        {&textHorz, "", false},
        {&textVert, "TopAligned", true},
        {&textVert, "Top", false},
        {&imageHorz, "Stretched", true},
        {&imageHorz, "WordWrapLeftAligned", false},
        {&boolean, "true", true},
        {&boolean, "false", true},
        {&boolean, "1", false},
        {&boolean, "True", false},
    };
    // Each check must answer exactly as listed: a known name true, a misspelling false.
    for (const Case& c : cases)
        EXPECT_EQ((*c.check)(c.value), c.known) << c.value;
}

TEST(GuiFormatting, EveryLayoutValueIsKnown)
{
    const std::map<std::string, std::string> renderers = renderersOfTheScheme();
    // Asserting one known mapping makes sure the scheme was read before any layout is judged
    // against an empty map.
    ASSERT_EQ(renderers.at("BWLook/StaticText"), "Core/StaticText");
    int checked = 0;
    for (const std::string& file : filesIn("gui/layouts", ".layout")) {
        const TiXmlDocument layout = load(file);
        const TiXmlElement* root = layout.RootElement();
        ASSERT_NE(root, nullptr) << file;
        for (const TiXmlElement* window = root->FirstChildElement("Window"); window;
             window = window->NextSiblingElement("Window"))
            checkWindow(*window, renderers, file, "", checked);
    }
    // With fewer than eleven checks, the walk most likely missed the properties.
    EXPECT_GT(checked, 10) << "the layouts set formatting and flags";
}

TEST(GuiFormatting, EveryValueOfTheLookIsKnown)
{
    int checked = 0;
    for (const std::string& file : filesIn("gui/looknfeel", ".looknfeel")) {
        const TiXmlDocument look = load(file);
        // ASSERT ends the whole test at the first file without a root element.
        ASSERT_NE(look.RootElement(), nullptr) << file;
        checkLook(*look.RootElement(), file, checked);
    }
    // Scheme files are walked by the same rules; in them only the table's elements and boolean
    // Property entries are checked.
    for (const std::string& file : filesIn("gui/schemes", ".scheme")) {
        const TiXmlDocument scheme = load(file);
        ASSERT_NE(scheme.RootElement(), nullptr) << file;
        checkLook(*scheme.RootElement(), file, checked);
    }
    EXPECT_GT(checked, 100) << "the look is full of dimensions and formats";
}
