// Crafted input on every path that reads XML from outside (the host's state blob, the settings and band clipboard
// texts, user presets, the default preset, the settings file): nothing crashes, and what the guarded reader refuses
// is answered exactly as XML that does not parse, leaving everything as it was.
#include "core/GuardedXml.h"
#include "core/StoredValues.h"
#include "core/XmlFiles.h"
#include "core/ZOLTAudioProcessor.h"
#include "support/HostileXml.h"
#include "support/TempDataFolder.h"
#include "ui/display/BandClipboardText.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

// Lays out a blob as a four-byte header word, a 32-bit length of the text alone, the text bytes
// and a terminating zero. This is the layout check() parses: eight bytes before the text and one
// after, which is why copies of a saved blob take getSize() - 9 bytes from offset 8.
juce::MemoryBlock blobOf(const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    out.writeByte(0);
    return out.getMemoryBlock();
}

// Creates the parent folder before writing, and reports failure of either step, so a row never
// runs against a file that was not written.
bool writeFile(const juce::File& file, const std::string& text)
{
    return file.getParentDirectory().createDirectory().wasOk() && file.replaceWithData(text.data(), text.size());
}

// dataFolder is declared before processor, so it is constructed before the processor's constructor
// reads the per-user files and destroyed after the processor.
class HostileInputTest : public ::testing::Test
{
protected:
    zolt::test::TempDataFolder dataFolder;
    ZOLTAudioProcessor processor;

    // Each accepted row changes this state, so tests call SetUp() again afterwards. The next row
    // then starts from the same known state, and an expected value cannot be left over from the
    // row before.
    void SetUp() override
    {
        // A state that any successful read would change.
        setGain(processor, -3.0f);
        processor.setInstanceName("Before");
        processor.controller().midiLearn().loadState(
            juce::ValueTree::fromXml(R"(<MIDI><CC number="9" kind="nextBand" id=""/></MIDI>)"));
        // Committing makes the history's entry count and index, which observe() reports, reflect
        // this state.
        processor.controller().history().commit();
    }

    static void setGain(ZOLTAudioProcessor& p, float decibels)
    {
        // The parameter works in a normalised 0..1 range, so decibels are converted before being
        // set and after being read.
        auto* gain = p.controller().parameters().getParameter("b01_gain");
        gain->setValueNotifyingHost(gain->convertTo0to1(decibels));
    }
    static float gain(ZOLTAudioProcessor& p)
    {
        auto* gain = p.controller().parameters().getParameter("b01_gain");
        return gain->convertFrom0to1(gain->getValue());
    }
    static juce::String observe(ZOLTAudioProcessor& p)
    {
        // A fingerprint of the full state tree plus the history's entry count and current index,
        // for example "...2/1". A refused read that added a history entry shows up here even if
        // the tree stayed the same.
        return p.createStateTree().toXmlString() + juce::String(p.controller().history().numEntries()) + "/" +
               juce::String(p.controller().history().getCurrentIndex());
    }
};

TEST_F(HostileInputTest, StateBlob)
{
    // Every row is built from this prefix and suffix. An accepted row therefore carries instance
    // name "Read" and gain 5, and a refused one must carry neither into the processor.
    const auto rows = zolt::test::hostileXml(
        R"(<ZOLT instanceName="Read"><ZOLTParameters><PARAM id="b01_gain" value="5"/></ZOLTParameters>)", "</ZOLT>");
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto text = row.text();
        const auto before = observe(processor);
        const auto blob = blobOf(text);
        processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        // A refused blob must leave the state and the history exactly as they were.
        if (row.refused)
        {
            EXPECT_EQ(observe(processor), before);
            continue;
        }
        // Both values come from the row's prefix, so seeing them proves the document was read, not
        // just left unrefused.
        EXPECT_EQ(processor.getInstanceName(), "Read");
        EXPECT_FLOAT_EQ(gain(processor), 5.0f);
        // No row carries a reference Tone Match could use.
        EXPECT_FALSE(processor.createStateTree().getChildWithName("TONEMATCH").hasProperty("reference"));
        SetUp();
    }
}

// Whatever state is accepted re-saves as a state that is accepted and reads back the same: texts kept as they are
// stored are cut, so that their escaped form cannot take the re-save beyond the size the reader takes.
TEST_F(HostileInputTest, AcceptedStatesReSaveWithinTheLimit)
{
    using zolt::test::repeated;
    const std::string widest = "\xf4\x8f\xbf\xbf"; // U+10FFFF, re-saved as a ten-byte reference
    // Two hundred forty copies of "-20.5 ", 1440 bytes of numbers for the tone-match reference
    // attribute.
    std::string reference;
    for (int i = 0; i < 240; ++i)
        reference += "-20.5 ";
    // Fills every stored text with text at once: the three ZOLT attributes, maxXmlAttributes UI
    // attributes, 128 MIDI mapping ids and the tone-match reference name. Each UI name is
    // nameLength - 3 letters plus the three digits of 100 + i, so it is nameLength characters
    // while 100 + i has three digits. nameLength must be at least 3.
    const auto everyKeptText = [&](const std::string& text, int nameLength)
    {
        std::string ui;
        for (int i = 0; i < zolt::maxXmlAttributes; ++i)
            ui += " " + repeated("n", static_cast<std::size_t>(nameLength) - 3) + std::to_string(100 + i) + "=\"" +
                  text + "\"";
        std::string midi;
        for (int i = 0; i < 128; ++i)
            midi += "<CC number=\"" + std::to_string(i) + "\" kind=\"parameter\" id=\"" + text + "\"/>";
        return "<ZOLT instanceName=\"" + text + "\" windowName=\"" + text + "\" preset=\"" + text +
               "\"><ZOLTParameters/><UI" + ui + "/><MIDI>" + midi + "</MIDI><TONEMATCH referenceName=\"" + text +
               "\" reference=\"" + reference + "\" source=\"2\"/></ZOLT>";
    };
    // Repeats piece to fill maxXmlBytes less 64 bytes left for the surrounding markup. A four-byte
    // piece gets a quarter as many copies as "x".
    const auto fill = [&](const std::string& piece)
    { return repeated(piece, (zolt::maxXmlBytes - 64) / piece.size()); };
    const struct
    {
        const char* name;
        std::string text;
    } rows[] = {
        {"instance name of 4 MB", "<ZOLT instanceName=\"" + fill("x") + "\"><ZOLTParameters/></ZOLT>"},
        {"instance name of 1 MB of '>', re-saved as four times as much",
         "<ZOLT instanceName=\"" + repeated(">", 1u << 20) + "\"><ZOLTParameters/></ZOLT>"},
        {"\"UI\" property of 4 MB of the widest character",
         "<ZOLT><ZOLTParameters/><UI scale=\"" + fill(widest) + "\"/></ZOLT>"},
        {"\"UI\" property of 3 MB of binary data",
         "<ZOLT><ZOLTParameters/><UI base64:blob=\"" + fill("AAAA").substr(0, 3u << 20) + "\"/></ZOLT>"},
        {"every kept text at once, 10 kB of the widest character each",
         everyKeptText(repeated(widest, 2400), zolt::maxStoredTextLength)},
        {"every kept text at once, with names longer than kept", everyKeptText(repeated(">", 6000), 4000)},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Inputs stay within the reader's limit, so only the growth on re-save is under test.
        ASSERT_LE(row.text.size(), zolt::maxXmlBytes);
        const auto blob = blobOf(row.text);
        processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        // Even rows with no instanceName attribute replace "Before", which proves the blob was
        // read.
        ASSERT_NE(processor.getInstanceName(), "Before");
        EXPECT_LE(processor.getInstanceName().length(), zolt::maxStoredTextLength);

        juce::MemoryBlock saved;
        processor.getStateInformation(saved);
        // The re-save must fit in half the reader's limit, not just under it.
        EXPECT_LE(saved.getSize(), zolt::maxXmlBytes / 2);
        // A fresh instance reading the re-save must reach the same fingerprint, history included.
        ZOLTAudioProcessor reopened;
        reopened.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        EXPECT_EQ(observe(reopened), observe(processor));
        SetUp();
    }
}

TEST_F(HostileInputTest, SettingsPaste)
{
    const auto rows = zolt::test::hostileXml(R"(<PARAMS><PARAM id="b01_gain" value="5"/>)", "</PARAMS>");
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto text = row.text();
        const auto before = observe(processor);
        // The text pasted is the header line followed by the row's XML. pasteSettings reports
        // whether it applied the settings, and that must match the guard's verdict.
        const auto pasted =
            processor.controller().history().pasteSettings(juce::String("ZOLT-STATE 1\n") + juce::String(text));
        EXPECT_EQ(pasted, !row.refused);
        if (row.refused)
        {
            EXPECT_EQ(observe(processor), before);
            continue;
        }
        EXPECT_FLOAT_EQ(gain(processor), 5.0f);
        SetUp();
    }
}

TEST_F(HostileInputTest, BandClipboard)
{
    for (const auto& row : zolt::test::hostileXml(R"(<BANDS><BAND index="0" freq="100"/>)", "</BANDS>"))
    {
        SCOPED_TRACE(row.name);
        const auto text = row.text();
        // The band clipboard returns a value rather than changing state. It must refuse what the
        // guard refuses, and also rows marked as beyond its own limits.
        const auto bands = zolt::readBandClipboardText(juce::String("ZOLT-BANDS 1\n") + juce::String(text));
        EXPECT_EQ(bands.has_value(), !row.refused && !row.beyondBandClipboard);
    }
}

TEST_F(HostileInputTest, UserPresetFile)
{
    const auto rows = zolt::test::hostileXml(
        R"(<ZOLTPRESET name="Hostile"><ZOLTParameters><PARAM id="b01_gain" value="5"/></ZOLTParameters>)",
        "</ZOLTPRESET>");
    // The same preset file is overwritten for every row, so each load reads only that row's text.
    const auto file = processor.controller().presets().fileFor("Hostile");
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto text = row.text();
        ASSERT_TRUE(writeFile(file, text));
        const auto before = observe(processor);
        EXPECT_EQ(processor.controller().presets().load({"Hostile", true}), !row.refused);
        if (row.refused)
        {
            EXPECT_EQ(observe(processor), before);
            continue;
        }
        EXPECT_FLOAT_EQ(gain(processor), 5.0f);
        SetUp();
    }
}

TEST_F(HostileInputTest, DefaultPresetFile)
{
    const auto rows = zolt::test::hostileXml(
        R"(<ZOLTPRESET name="Default"><ZOLTParameters><PARAM id="b01_gain" value="5"/></ZOLTParameters>)",
        "</ZOLTPRESET>");
    const auto file = processor.controller().presets().defaultPresetFile();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto text = row.text();
        ASSERT_TRUE(writeFile(file, text));
        const auto before = observe(processor);
        // SetUp runs after every row here, refused or not, before the next row writes the file.
        EXPECT_EQ(processor.controller().presets().loadDefaultPreset(), !row.refused);
        if (row.refused)
            EXPECT_EQ(observe(processor), before);
        else
            EXPECT_FLOAT_EQ(gain(processor), 5.0f);
        SetUp();
    }
}

TEST_F(HostileInputTest, SettingsFile)
{
    const auto rows = zolt::test::hostileXml(
        R"(<ZOLTSettings><Other keep="1"/><MIDI><CC number="7" kind="parameter" id="out"/></MIDI>)", "</ZOLTSettings>");
    auto& learn = processor.controller().midiLearn();
    const auto file = learn.settingsFile();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto text = row.text();
        ASSERT_TRUE(writeFile(file, text));
        // Taken before the load so that a refused file can be shown to have changed no mapping.
        const auto mappings = learn.getMappings();
        EXPECT_EQ(learn.loadDefaults(), !row.refused);
        if (row.refused)
        {
            EXPECT_EQ(learn.getMappings(), mappings);
            // Saving over a file that cannot be read leaves it whole.
            EXPECT_FALSE(learn.saveDefaults());
            // The file keeps its exact byte count, which shows the refused save did not write a
            // byte.
            EXPECT_EQ(file.getSize(), static_cast<juce::int64>(text.size()));
            continue;
        }
        // One mapping for CC 7 comes from the row's prefix.
        EXPECT_EQ(learn.getMappings().count(7), 1u);
        EXPECT_TRUE(learn.saveDefaults());
        const auto written = zolt::readXmlFile(file);
        ASSERT_NE(written, nullptr);
        // The unknown Other child is still in the file after saving, so settings this code does
        // not use are carried through a save.
        EXPECT_NE(written->getChildByName("Other"), nullptr);
        SetUp();
    }
}

// Another program's settings are written back as read; when their escaped form would be more than the reader takes,
// nothing is written and the file stays whole.
TEST_F(HostileInputTest, SettingsFileThatWouldReSaveBeyondTheLimitIsLeftWhole)
{
    auto& learn = processor.controller().midiLearn();
    const auto file = learn.settingsFile();
    // 1,200,000 '>' characters read in as they are but would be written as "&gt;", 4,800,000
    // bytes. The read succeeds; the save is refused, and the file stays byte for byte what was
    // written.
    const auto text = "<ZOLTSettings><Other a=\"" + zolt::test::repeated(">", 1200000) +
                      "\"/><MIDI><CC number=\"7\" kind=\"parameter\" id=\"out\"/></MIDI></ZOLTSettings>";
    ASSERT_TRUE(writeFile(file, text));
    EXPECT_TRUE(learn.loadDefaults());
    EXPECT_FALSE(learn.saveDefaults());
    EXPECT_EQ(file.loadFileAsString().toStdString(), text);
}

// A new instance reads both per-user files in its constructor; crafted ones leave it with the built-in defaults.
TEST_F(HostileInputTest, NewInstanceWithCraftedFiles)
{
    const auto nesting = zolt::test::nested(100000);
    ASSERT_TRUE(
        writeFile(processor.controller().midiLearn().settingsFile(), "<ZOLTSettings>" + nesting + "</ZOLTSettings>"));
    // This preset also sets gain 5. A gain of 0 in the fresh instance shows the whole file was
    // refused, not applied up to where the nesting begins.
    ASSERT_TRUE(writeFile(processor.controller().presets().defaultPresetFile(),
                          R"(<ZOLTPRESET><ZOLTParameters><PARAM id="b01_gain" value="5"/></ZOLTParameters>)" + nesting +
                              "</ZOLTPRESET>"));
    ZOLTAudioProcessor fresh;
    EXPECT_FLOAT_EQ(gain(fresh), 0.0f);
    EXPECT_TRUE(fresh.controller().midiLearn().getMappings().empty());
    // Only the initial history entry: neither refused file added one.
    EXPECT_EQ(fresh.controller().history().numEntries(), 1);
}

// A real saved state cut short or with bits flipped: whatever the guard refuses changes nothing, and whatever it
// lets through is read exactly as the framework's own reading of the whole document would read it.
class DamagedStateTest : public HostileInputTest
{
protected:
    // A second instance that is fed only through the framework's own getXmlFromBinary. It is the
    // yardstick for what an accepted damaged blob must produce.
    ZOLTAudioProcessor reference;
    juce::MemoryBlock saved;

    void SetUp() override
    {
        HostileInputTest::SetUp();
        // Taken after the base SetUp, so saved holds the known state that every check starts from.
        processor.getStateInformation(saved);
    }

    // True when the guard let the text through.
    bool check(const juce::MemoryBlock& damaged)
    {
        // Both instances are reset to the same undamaged state first, so any difference afterwards
        // comes from the damaged blob alone.
        processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        reference.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        const auto before = observe(processor);

        const auto* bytes = static_cast<const char*>(damaged.getData());
        const auto size = static_cast<int>(damaged.getSize());
        processor.setStateInformation(bytes, size);

        // The length field is the four bytes after the header, read little-endian, and only when
        // there is text after the header.
        const auto length = size > 8 ? static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4)) : 0;
        // Mirrors the processor's gate: the header word must match, the length must be positive,
        // and the guard sees the first min(available, length) bytes. For example, a 40-byte blob
        // whose field names the whole text gives the guard 32 bytes.
        const bool guarded = size > 8 && juce::ByteOrder::littleEndianInt(bytes) == 0x21324356 && length > 0 &&
                             zolt::isGuardedXmlText(bytes + 8, static_cast<std::size_t>(std::min(size - 8, length)));
        if (!guarded)
        {
            EXPECT_EQ(observe(processor), before);
            return false;
        }
        // If the framework cannot read the blob, the yardstick keeps the undamaged state, and the
        // processor must have kept it too.
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary(bytes, size))
            reference.applyStateTree(juce::ValueTree::fromXml(*xml));
        EXPECT_EQ(observe(processor), observe(reference));
        return true;
    }
};

TEST_F(DamagedStateTest, TruncatedBlobs)
{
    const auto size = saved.getSize();
    // The list covers no bytes, the header alone, one text byte, several cuts inside the text, and
    // size - 1, which drops only the terminating zero.
    for (const auto keep : {std::size_t{0}, std::size_t{8}, std::size_t{9}, std::size_t{40}, size / 3, size / 2,
                            size - 20, size - 2, size - 1})
    {
        SCOPED_TRACE(keep);
        // The length field still names the whole text: the bytes present are read.
        check(juce::MemoryBlock(saved.getData(), keep));
    }
}

TEST_F(DamagedStateTest, ChildrenAreFoundByTheirExactType)
{
    // The text alone: the eight header bytes and the terminating zero are left out.
    const std::string text(static_cast<const char*>(saved.getData()) + 8, saved.getSize() - 9);
    for (const std::string type : {"ZOLTParameters", "UI", "AB", "MIDI", "TONEMATCH"})
    {
        SCOPED_TRACE(type);
        const juce::String lower = juce::String(type).toLowerCase();
        auto renamed =
            juce::String(text).replace("<" + type, "<" + lower).replace("</" + type, "</" + lower).toStdString();
        // Proves the replacement found the child, so the check is not comparing an unchanged
        // state.
        ASSERT_NE(renamed, text) << "the saved state holds the child";
        EXPECT_TRUE(check(blobOf(renamed))) << "a renamed child leaves well-formed XML";
    }
}

TEST_F(DamagedStateTest, BitFlippedBlobs)
{
    std::mt19937 random(24);
    for (int round = 0; round < 60; ++round)
    {
        auto damaged = saved;
        auto* bytes = static_cast<juce::uint8*>(damaged.getData());
        // One to four flips a round, cycling with the round number. The header and the length
        // field can be hit as well as the text.
        const int flips = 1 + round % 4;
        for (int f = 0; f < flips; ++f)
            bytes[random() % damaged.getSize()] ^= static_cast<juce::uint8>(1u << (random() % 8));
        SCOPED_TRACE(round);
        check(damaged);
    }
}

// Random edits of a real saved state, each checked as above: ZOLT_FUZZ_ROUNDS edits (300 when unset, enough for every
// run; thousands for a longer hunt) from ZOLT_FUZZ_SEED (2024 when unset).
TEST_F(DamagedStateTest, RandomEditsOfASavedState)
{
    // jmax keeps at least one round when the variable is zero or not a number, since getIntValue
    // then gives 0.
    const auto rounds =
        juce::jmax(1, juce::SystemStats::getEnvironmentVariable("ZOLT_FUZZ_ROUNDS", "300").getIntValue());
    // Markup fragments, the lead byte of a three-byte UTF-8 sequence, and a zero byte.
    const std::string pieces[] = {"<",         ">",     "/>",   "</",   "\"",        "'",    "&",
                                  "&#x",       "&amp;", "<!--", "-->",  "<![CDATA[", "<?",   "?>",
                                  "<!DOCTYPE", "=",     " ",    "\xe0", "<X>",       "</X>", std::string(1, '\0')};
    std::mt19937 random(static_cast<std::mt19937::result_type>(
        juce::SystemStats::getEnvironmentVariable("ZOLT_FUZZ_SEED", "2024").getLargeIntValue()));
    int refused = 0;
    for (int round = 0; round < rounds; ++round)
    {
        std::string text(static_cast<const char*>(saved.getData()) + 8, saved.getSize() - 9);
        const int edits = 1 + static_cast<int>(random() % 3);
        // The loop stops once the text is empty, because the copy edit below takes random() %
        // text.size().
        for (int e = 0; e < edits && !text.empty(); ++e)
        {
            // at may equal the size, so pieces can also be inserted at the very end.
            const auto at = random() % (text.size() + 1);
            switch (random() % 6)
            {
            case 0:
                if (at < text.size())
                    text[at] = static_cast<char>(text[at] ^ (1 << (random() % 8)));
                break;
            case 1:
                text.insert(at, pieces[random() % std::size(pieces)]);
                break;
            case 2:
                text.erase(at, 1 + random() % 64);
                break;
            case 3:
                // A piece of the document copied elsewhere: elements, attributes and values out of place.
                text.insert(at, text.substr(random() % text.size(), 1 + random() % 256));
                break;
            case 4:
                // Only one time in four, so that most rounds keep their length.
                if (random() % 4 == 0)
                    text.resize(at);
                break;
            default:
            {
                // One element opened and closed many times over, less or more deeply than the bound.
                const auto depth = random() % 48;
                std::string run;
                for (auto d = depth; d > 0; --d)
                    run += "<X>";
                for (auto d = depth; d > 0; --d)
                    run += "</X>";
                text.insert(at, run);
                break;
            }
            }
        }

        auto damaged = blobOf(text);
        // One round in eight overwrites the length field, little-endian, with a value from zero to
        // 63 more than the text's size.
        if (random() % 8 == 0)
        {
            // A length field that names more or fewer bytes than are there.
            const auto field = static_cast<juce::uint32>(random() % (text.size() + 64));
            auto* length = static_cast<juce::uint8*>(damaged.getData()) + 4;
            for (int b = 0; b < 4; ++b)
                length[b] = static_cast<juce::uint8>(field >> (8 * b));
        }

        SCOPED_TRACE(round);
        if (!check(damaged))
            ++refused;
        // Stops at the first failing round, whose number SCOPED_TRACE gives, so one bad edit does
        // not flood the log.
        if (HasFailure())
            break;
    }
    std::printf("%d edited states, %d refused by the guard\n", rounds, refused);
}

} // namespace
