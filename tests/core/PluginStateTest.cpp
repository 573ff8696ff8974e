// The stored plug-in state: its bytes, its tree, the round trip and every way a stored blob can be unusable.
#include "core/ZOLTAudioProcessor.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{

// Wraps XML text in the framework's binary state format; text that does not parse gives an empty
// block.
juce::MemoryBlock blobOf(const juce::String& xmlText)
{
    juce::MemoryBlock blob;
    const auto xml = juce::parseXML(xmlText);
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary(*xml, blob);
    return blob;
}

// Everything a state load may touch, in comparable form.
struct Observed
{
    // The values the history captures, one per parameter.
    std::vector<float> values;
    juce::String ui, ab, midi, toneMatch, instanceName, windowName, preset;
    bool presetUser;
    int entries, index;

    // Defaulted equality compares every member, so a single check can show that a load changed
    // nothing at all.
    bool operator==(const Observed&) const = default;
};

class PluginStateTest : public ::testing::Test
{
protected:
    // ASSERT_NE in a void helper ends only the helper, not the calling test.
    static void setPlain(ZOLTAudioProcessor& p, const juce::String& id, float plain)
    {
        auto* parameter = p.controller().parameters().getParameter(id);
        ASSERT_NE(parameter, nullptr) << id;
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
    }
    static float plain(ZOLTAudioProcessor& p, const juce::String& id)
    {
        auto* parameter = p.controller().parameters().getParameter(id);
        return parameter->convertFrom0to1(parameter->getValue());
    }
    static Observed observe(ZOLTAudioProcessor& p)
    {
        const auto current = p.controller().presets().getCurrent();
        return {p.controller().history().capture(),
                p.controller().uiState().toXmlString(),
                p.controller().history().saveState().toXmlString(),
                p.controller().midiLearn().saveState().toXmlString(),
                p.controller().toneMatcher().createState().toXmlString(),
                p.getInstanceName(),
                p.getWindowName(),
                current.name,
                current.isUser,
                p.controller().history().numEntries(),
                p.controller().history().getCurrentIndex()};
    }

    // A processor that differs from a new one in every part of the state.
    static void changeEverything(ZOLTAudioProcessor& p)
    {
        // Band, speaker and global values leave their defaults before the A/B copy, so the copy
        // includes them.
        setPlain(p, "b02_used", 1.0f);
        setPlain(p, "b02_freq", 2500.0f);
        setPlain(p, "b02_q", 3.3f);
        setPlain(p, "b02_spk", 5.0f);
        setPlain(p, "mode", 1.0f);
        setPlain(p, "bypass", 1.0f);
        // out is set after the copy, so it is not among the copied values.
        p.controller().history().copyToOtherSlot();
        setPlain(p, "out", -6.5f);
        p.controller().history().commit();
        p.controller().history().selectSlot(); // B active, both slots stored
        p.controller().uiState().setProperty("size", 2, nullptr);
        p.controller().uiState().setProperty("scale", 1.25, nullptr);
        // The preset is set by restoring a tree that carries only the preset attribute, which the
        // stored root also carries.
        p.controller().presets().restoreState(juce::ValueTree("ZOLT").setProperty("preset", "Kick Punch", nullptr));
        // Two MIDI mappings, one with an empty id, so the round trip must keep a mapping that
        // names no parameter.
        p.controller().midiLearn().loadState(
            juce::ValueTree::fromXml("<MIDI><CC number=\"7\" kind=\"parameter\" id=\"out\"/>"
                                     "<CC number=\"64\" kind=\"nextBand\" id=\"\"/></MIDI>"));
        p.setInstanceName("Lead Vocal");
        p.setWindowName("Session - Mix");
        p.controller().history().commit();
    }

    // Members are built in declaration order and destroyed in reverse, so the data folder exists
    // before the processor and outlives it.
    zolt::test::TempDataFolder dataFolder;
    ZOLTAudioProcessor processor;
};

TEST_F(PluginStateTest, BlobHasTheHeaderTheRootAndItsChildrenInOrder)
{
    changeEverything(processor);
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);

    // The blob is an 8-byte header (4-byte magic, 4-byte length), the UTF-8 XML, then a trailing
    // zero byte; the length counts only the text, hence size - 9.
    ASSERT_GT(blob.getSize(), 9u);
    const auto* bytes = static_cast<const char*>(blob.getData());
    EXPECT_EQ(std::memcmp(bytes, "VC2!", 4), 0);
    uint32_t length = 0;
    std::memcpy(&length, bytes + 4, 4);
    EXPECT_EQ(length, blob.getSize() - 9);
    EXPECT_EQ(bytes[blob.getSize() - 1], 0);
    const juce::String text(juce::CharPointer_UTF8(bytes + 8), length);
    EXPECT_TRUE(text.startsWith("<?xml"));
    // No newline means the XML was written on a single line.
    EXPECT_FALSE(text.containsChar('\n'));

    const auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("ZOLT"));
    // Attribute order is asserted, not just presence.
    const juce::StringArray attributes{"stateVersion", "pluginVersion", "instanceName",
                                       "windowName",   "preset",        "presetUser"};
    ASSERT_EQ(xml->getNumAttributes(), attributes.size());
    for (int i = 0; i < attributes.size(); ++i)
        EXPECT_EQ(xml->getAttributeName(i), attributes[i]);
    EXPECT_EQ(xml->getStringAttribute("stateVersion"), "2");
    EXPECT_EQ(xml->getStringAttribute("pluginVersion"), "1.0.1");
    EXPECT_EQ(xml->getStringAttribute("preset"), "Kick Punch");
    EXPECT_EQ(xml->getStringAttribute("instanceName"), "Lead Vocal");
    EXPECT_EQ(xml->getStringAttribute("windowName"), "Session - Mix");

    juce::StringArray children;
    for (auto* child : xml->getChildIterator())
        children.add(child->getTagName());
    EXPECT_EQ(children.joinIntoString(" "), "ZOLTParameters UI AB MIDI TONEMATCH");
    const auto* params = xml->getChildByName("ZOLTParameters");
    ASSERT_NE(params, nullptr);
    // One PARAM child per parameter, matching the 563 of the layout.
    EXPECT_EQ(params->getNumChildElements(), 563);
    EXPECT_NEAR(params->getChildByAttribute("id", "b02_freq")->getDoubleAttribute("value"), 2500.0, 1e-3);
}

TEST_F(PluginStateTest, RoundTripRestoresEverythingAndLeavesOneHistoryEntry)
{
    changeEverything(processor);
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);

    // The target gets its own edit and commit first, so one history entry after loading shows the
    // load replaced the history instead of adding to it.
    ZOLTAudioProcessor restored;
    setPlain(restored, "b07_gain", 4.0f);
    restored.controller().history().commit();
    restored.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));

    const auto expected = observe(processor);
    const auto actual = observe(restored);
    ASSERT_EQ(actual.values.size(), expected.values.size());
    // Compared with a tolerance, since each value passes through XML text on the way.
    for (size_t i = 0; i < expected.values.size(); ++i)
        EXPECT_NEAR(actual.values[i], expected.values[i], 1e-6f) << i;
    EXPECT_EQ(actual.ui, expected.ui);
    EXPECT_EQ(actual.ab, expected.ab);
    EXPECT_EQ(actual.midi, expected.midi);
    EXPECT_TRUE(actual.midi.contains("nextBand"));
    EXPECT_EQ(actual.toneMatch, expected.toneMatch);
    EXPECT_EQ(actual.instanceName, "Lead Vocal");
    EXPECT_EQ(actual.windowName, "Session - Mix");
    EXPECT_EQ(actual.preset, "Kick Punch");
    EXPECT_FALSE(actual.presetUser);
    EXPECT_EQ(actual.entries, 1);
    EXPECT_FALSE(restored.controller().history().canRedo());
    // Slot 1 is B, which changeEverything left active.
    EXPECT_EQ(restored.controller().history().getActiveSlot(), 1);
}

// One row per way a stored state can be short, foreign or broken.
struct FailureRow
{
    const char* name;
    // Builds the blob to load from the single-line XML of a good state; rows that ignore the
    // argument supply their own bytes.
    std::function<juce::MemoryBlock(const juce::String& goodXml)> blob;
    // When true the test compares full snapshots before and after the load; when false it runs
    // check instead.
    bool changesNothing;
    std::function<void(ZOLTAudioProcessor&)> check; // for the rows that change something
};

// Overwrites the 4-byte length field after the magic and leaves the XML bytes alone; the blob is
// taken by value, so the caller's block is untouched.
juce::MemoryBlock withLength(juce::MemoryBlock blob, int32_t length)
{
    std::memcpy(static_cast<char*>(blob.getData()) + 4, &length, 4);
    return blob;
}

// Rows with a blob too short, a bad header or length, XML that fails to parse, or no ZOLT root
// holding ZOLTParameters must leave the processor as it was; only a bare ZOLTParameters root and
// an oversized length field change anything.
const FailureRow failureRows[] = {
    {"blob of 8 bytes",
     [](const juce::String& xml)
     {
         auto b = blobOf(xml);
         // 8 bytes leave the header alone, with no XML after it.
         b.setSize(8);
         return b;
     },
     true,
     {}},
    {"empty blob", [](const juce::String&) { return juce::MemoryBlock(); }, true, {}},
    {"wrong magic",
     [](const juce::String& xml)
     {
         auto b = blobOf(xml);
         static_cast<char*>(b.getData())[0] = 'X';
         return b;
     },
     true,
     {}},
    {"length field 0", [](const juce::String& xml) { return withLength(blobOf(xml), 0); }, true, {}},
    {"length field negative", [](const juce::String& xml) { return withLength(blobOf(xml), -5); }, true, {}},
    {"XML that does not parse",
     [](const juce::String& xml)
     {
         auto b = blobOf(xml);
         // Halving the blob cuts the XML off before its closing tags.
         b.setSize(b.getSize() / 2);
         return b;
     },
     true,
     {}},
    {"other root", [](const juce::String&) { return blobOf("<FOO><ZOLTParameters/></FOO>"); }, true, {}},
    {"ZOLT without ZOLTParameters",
     [](const juce::String&)
     { return blobOf("<ZOLT instanceName=\"x\" preset=\"Air Lift\"><AB active=\"0\"/></ZOLT>"); },
     true,
     {}},
    {"bare ZOLTParameters restores parameters only",
     [](const juce::String&)
     { return blobOf("<ZOLTParameters><PARAM id=\"b09_gain\" value=\"-3\"/></ZOLTParameters>"); },
     false,
     [](ZOLTAudioProcessor& p)
     {
         // Only b09_gain comes from the blob; the checks after it expect the preset, name, MIDI
         // mappings, A/B slot and UI from changeEverything to remain.
         EXPECT_FLOAT_EQ(p.controller()
                             .parameters()
                             .getParameter("b09_gain")
                             ->convertFrom0to1(p.controller().parameters().getParameter("b09_gain")->getValue()),
                         -3.0f);
         EXPECT_EQ(p.controller().presets().getCurrent().name, "Kick Punch"); // the rest stays
         EXPECT_EQ(p.getInstanceName(), "Lead Vocal");
         EXPECT_TRUE(p.controller().midiLearn().saveState().getNumChildren() == 2);
         EXPECT_EQ(p.controller().history().getActiveSlot(), 1);
         EXPECT_EQ(static_cast<int>(p.controller().uiState()["size"]), 2);
         EXPECT_EQ(p.controller().history().numEntries(), 1);
     }},
    {"length field larger than the data", [](const juce::String& xml) { return withLength(blobOf(xml), 1 << 30); },
     false,
     [](ZOLTAudioProcessor& p)
     {
         // 7 is the value set on the source, so the XML still loads when the length field claims
         // more bytes than the blob holds.
         auto* gain = p.controller().parameters().getParameter("b11_gain");
         EXPECT_FLOAT_EQ(gain->convertFrom0to1(gain->getValue()), 7.0f);
         EXPECT_EQ(p.controller().history().numEntries(), 1);
     }},
};

TEST_F(PluginStateTest, UnusableBlobsChangeNothing)
{
    changeEverything(processor);
    ZOLTAudioProcessor source;
    setPlain(source, "b11_gain", 7.0f);
    juce::MemoryBlock good;
    source.getStateInformation(good);
    // The good state as one line of XML text, handed to the rows that derive their blob from it.
    const auto goodXml = juce::AudioProcessor::getXmlFromBinary(good.getData(), static_cast<int>(good.getSize()))
                             ->toString(juce::XmlElement::TextFormat().singleLine());

    for (const auto& row : failureRows)
    {
        SCOPED_TRACE(row.name);
        // A fresh target per row, so no row's load can shift the next row's starting state.
        ZOLTAudioProcessor target;
        changeEverything(target);
        const auto before = observe(target);
        const auto blob = row.blob(goodXml);
        target.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        if (row.changesNothing)
            EXPECT_TRUE(observe(target) == before);
        else
            row.check(target);
    }
}

TEST_F(PluginStateTest, StoredParameterValuesAreCheckedOneByOne)
{
    struct Row
    {
        const char* name;
        const char* param; // the PARAM element for b01_freq, or nothing
        float expected;
    };
    const Row rows[] = {
        {"missing PARAM gives the default", "", 1000.0f},
        {"value nan gives the default", "<PARAM id=\"b01_freq\" value=\"nan\"/>", 1000.0f},
        {"value inf gives the default", "<PARAM id=\"b01_freq\" value=\"inf\"/>", 1000.0f},
        {"value -inf gives the default", "<PARAM id=\"b01_freq\" value=\"-inf\"/>", 1000.0f},
        {"float overflow gives the default", "<PARAM id=\"b01_freq\" value=\"1e39\"/>", 1000.0f},
        {"text gives the default", "<PARAM id=\"b01_freq\" value=\"loud\"/>", 1000.0f},
        {"no value gives the default", "<PARAM id=\"b01_freq\"/>", 1000.0f},
        {"other element type gives the default", "<X id=\"b01_freq\" value=\"300\"/>", 1000.0f},
        {"1e9 is clamped to the top", "<PARAM id=\"b01_freq\" value=\"1e9\"/>", 30000.0f},
        {"below the range is clamped", "<PARAM id=\"b01_freq\" value=\"-5\"/>", 10.0f},
        {"a good value is taken", "<PARAM id=\"b01_freq\" value=\"440.5\"/>", 440.5f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // b01_freq is set to 5000 before each row, so reading 1000 proves the load wrote the
        // default rather than keeping the old value.
        setPlain(processor, "b01_freq", 5000.0f);
        // The same rows must give the same result with state version 2, version 1 and no version
        // attribute.
        for (const char* version : {"stateVersion=\"2\"", "stateVersion=\"1\"", ""})
        {
            // Each document also holds an unknown ID, which must be ignored, and b01_used at 0.7,
            // which the switch rounds up to 1.
            const auto xml = juce::String("<ZOLT ") + version + "><ZOLTParameters>" + row.param +
                             "<PARAM id=\"nosuch\" value=\"1\"/><PARAM id=\"b01_used\" value=\"0.7\"/>"
                             "</ZOLTParameters></ZOLT>";
            const auto blob = blobOf(xml);
            processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
            // The tolerance scales with the expected value, since values near 30000 carry little
            // float precision.
            EXPECT_NEAR(plain(processor, "b01_freq"), row.expected, row.expected * 1e-5f) << version;
            EXPECT_EQ(plain(processor, "b01_used"), 1.0f); // a switch snaps to its nearest state
        }
    }
}

TEST_F(PluginStateTest, ConvertedParameterTreeIsCompleteAndInParameterOrder)
{
    // The converted tree holds every parameter: the unknown ID is dropped, absent ones are filled
    // in, and children follow parameter index order.
    const auto converted = processor.convertParameterTree(
        juce::ValueTree::fromXml("<ZOLTParameters><PARAM id=\"nosuch\" value=\"1\"/>"
                                 "<PARAM id=\"b24_spk\" value=\"3.4\"/></ZOLTParameters>"));
    ASSERT_EQ(converted.getNumChildren(), 563);
    EXPECT_TRUE(converted.hasType("ZOLTParameters"));
    EXPECT_EQ(converted.getChild(0)["id"].toString(), "mode");
    EXPECT_EQ(converted.getChild(562)["id"].toString(), "b24_spk");
    // 3.4 on the integer speaker mask is stored as 3.
    EXPECT_DOUBLE_EQ(static_cast<double>(converted.getChild(562)["value"]), 3.0);
}

TEST_F(PluginStateTest, AbsentPartsAreEmptiedOrKeptAsEachPartSays)
{
    changeEverything(processor);
    const auto midi = processor.controller().midiLearn().saveState().toXmlString();
    // A ZOLT root with only an empty ZOLTParameters: each remaining check shows whether a part's
    // absence clears it or keeps it.
    const auto blob = blobOf("<ZOLT><ZOLTParameters/></ZOLT>");
    processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    // MIDI mappings and the UI survive when their elements are absent, while names, A/B slots and
    // the preset are cleared and parameters go back to their defaults.
    EXPECT_EQ(processor.controller().midiLearn().saveState().toXmlString(), midi);
    EXPECT_EQ(processor.getInstanceName(), "");
    EXPECT_EQ(processor.getWindowName(), "");
    EXPECT_EQ(processor.controller().history().getActiveSlot(), 0);
    EXPECT_TRUE(processor.controller().history().slotIsEmpty(0) && processor.controller().history().slotIsEmpty(1));
    EXPECT_EQ(static_cast<int>(processor.controller().uiState()["size"]), 2);
    EXPECT_EQ(processor.controller().presets().getCurrent().name, "");
    EXPECT_EQ(plain(processor, "bypass"), 0.0f);

    // A UI element that is present replaces the whole UI state: size disappears, scale is taken,
    // and the child element is not kept.
    const auto withUi = blobOf("<ZOLT><ZOLTParameters/><UI scale=\"1.5\"><CHILD/></UI></ZOLT>");
    processor.setStateInformation(withUi.getData(), static_cast<int>(withUi.getSize()));
    EXPECT_FALSE(processor.controller().uiState().hasProperty("size"));
    EXPECT_EQ(processor.controller().uiState()["scale"].toString(), "1.5");
    EXPECT_EQ(processor.controller().uiState().getNumChildren(), 0);

    // Names are taken as stored: not trimmed, not cut to 40 characters.
    const auto longName = " " + juce::String::repeatedString("n", 60) + " ";
    const auto named = blobOf("<ZOLT instanceName=\"" + longName + "\"><ZOLTParameters/></ZOLT>");
    processor.setStateInformation(named.getData(), static_cast<int>(named.getSize()));
    EXPECT_EQ(processor.getInstanceName(), longName);
}

} // namespace
