/*
 * Tests the MIDI learn component. Controller events from a block are pushed into a ring that holds
 * 511 events, and each process call stands for one timer tick. A tick drains the ring and keeps
 * only the last value for each controller. That value is applied to the mapped target, assigned to
 * the touched parameter or to a pending command, or, for band commands, fires a callback on a
 * rising edge. The fixture binds a MidiLearn to a layout processor and supplies callbacks that
 * report a selected band and count previous, next and delete calls. A final test runs the same
 * path through the real processor's audio block and applyMidi.
 */
#include "core/MidiLearn.h"
#include "core/DataFolder.h"
#include "core/ParameterIds.h"
#include "core/ZOLTAudioProcessor.h"
#include "support/LayoutProcessor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using zolt::MidiLearn;
using Kind = MidiLearn::Kind;

// The channel is juce's 1-based channel number, 1 to 16.
juce::MidiMessage cc(int channel, int controller, int value)
{
    return juce::MidiMessage::controllerEvent(channel, controller, value);
}

// Gives each message its own sample position (0, 1, 2, …), so the buffer keeps the listed order
// that the last-value-wins checks rely on.
juce::MidiBuffer block(std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer buffer;
    int position = 0;
    for (const auto& message : messages)
        buffer.addEvent(message, position++);
    return buffer;
}

// Points the data folder at a fresh temporary folder for the test's life.
class TemporaryDataFolder
{
public:
    TemporaryDataFolder()
    {
        // The temporary file only supplies a unique path; it is made into a directory here, and
        // the data folder override is pointed at it so the settings file tests read and write
        // inside it.
        folder.getFile().createDirectory();
        zolt::dataFolderOverride() = folder.getFile().getFullPathName();
    }
    ~TemporaryDataFolder()
    {
        // Clears the override before deleting the folder, so nothing later resolves paths into a
        // folder that is gone.
        zolt::dataFolderOverride() = {};
        folder.getFile().deleteRecursively();
    }

    juce::File file(const char* name) const { return folder.getFile().getChildFile(name); }

    const juce::TemporaryFile folder;
};

// Member order matters: data is built before processor and learn, so the override is in place when
// they are constructed, and it is destroyed after them.
class MidiLearnTest : public ::testing::Test
{
protected:
    TemporaryDataFolder data;
    zolt::test::LayoutProcessor processor;
    MidiLearn learn{processor};

    // Stands for the selected band reported through the callbacks; -1 is used as no selection.
    int selected = -1;
    int previousCalls = 0;
    int nextCalls = 0;
    int deleteCalls = 0;
    // The second callback gets a direction: negative counts as previousBand, anything else as
    // nextBand.
    MidiLearn::Callbacks callbacks{[this] { return selected; },
                                   [this](int direction) { ++(direction < 0 ? previousCalls : nextCalls); },
                                   [this] { ++deleteCalls; }};

    // One timer tick with the given events pushed by the audio side before it.
    void tick(std::initializer_list<juce::MidiMessage> messages)
    {
        // Same split as the real processor: pushControllers is the audio side's entry into the
        // ring, and process is the tick that drains it.
        learn.pushControllers(block(messages));
        learn.process(callbacks);
    }

    float value(const juce::String& id) { return processor.parameter(id).getValue(); }

    void touch(const juce::String& id)
    {
        // A begin/end gesture pair with no value change counts as touching the parameter while
        // learning is armed.
        auto& p = processor.parameter(id);
        p.beginChangeGesture();
        p.endChangeGesture();
    }

    void map(int controller, Kind kind, const juce::String& id)
    {
        // Starts from the saved current state, so earlier mappings are kept and the new entry goes
        // through the same parsing as a loaded state.
        auto tree = learn.saveState();
        juce::ValueTree entry("CC");
        entry.setProperty("number", controller, nullptr);
        entry.setProperty("kind", MidiLearn::kindName(kind), nullptr);
        entry.setProperty("id", id, nullptr);
        tree.appendChild(entry, nullptr);
        learn.loadState(tree);
    }
};

// Counts value changes, so a test can check that one tick writes a parameter only once.
struct ValueCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool) override {}
    int changes = 0;
};

TEST_F(MidiLearnTest, AnyChannelAndOnlyTheLastValuePerTick)
{
    map(7, Kind::parameter, "out");
    ValueCounter counter;
    processor.parameter("out").addListener(&counter);

    // Channels 16, 1 and 9 all reach controller 7, and only the last value, 90, is applied: 90/127
    // ≈ 0.709 normalized, about -3.62 in out's own range, with one change.
    tick({cc(16, 7, 10), cc(1, 7, 40), cc(9, 7, 90)});
    EXPECT_FLOAT_EQ(value("out"), 90.0f / 127.0f);
    EXPECT_NEAR(processor.parameter("out").convertFrom0to1(value("out")), -3.62f, 0.01f);
    EXPECT_EQ(counter.changes, 1);

    // The ends of the controller range map to the ends of the normalized range: 0 gives 0.0 and
    // 127 gives 1.0.
    tick({cc(16, 7, 0)});
    EXPECT_FLOAT_EQ(value("out"), 0.0f);
    tick({cc(1, 7, 127)});
    EXPECT_FLOAT_EQ(value("out"), 1.0f);

    // Other messages are no controllers.
    tick({juce::MidiMessage::noteOn(1, 7, 0.5f), juce::MidiMessage::pitchWheel(1, 0),
          juce::MidiMessage::programChange(1, 7)});
    EXPECT_FLOAT_EQ(value("out"), 1.0f);
    // Three changes, one for each earlier tick; the note, pitch wheel and program change tick
    // wrote nothing.
    EXPECT_EQ(counter.changes, 3);
    processor.parameter("out").removeListener(&counter);
}

TEST_F(MidiLearnTest, ShortControllerEventsAreSkipped)
{
    map(7, Kind::parameter, "out");
    // A controller status followed by only one data byte, with no value byte.
    const juce::uint8 shortEvent[]{0xb3, 7};
    juce::MidiBuffer buffer;
    buffer.addEvent(shortEvent, 2, 0);
    // Confirms the buffer kept the two-byte length, so a truncated event really reaches
    // pushControllers.
    ASSERT_EQ((*buffer.begin()).numBytes, 2);

    learn.pushControllers(buffer);
    learn.process(callbacks);
    // The truncated event is dropped, so out keeps its default.
    EXPECT_FLOAT_EQ(value("out"), processor.parameter("out").getDefaultValue());

    tick({cc(1, 7, 127)}); // the ring is not stuck behind it
    EXPECT_FLOAT_EQ(value("out"), 1.0f);
}

TEST_F(MidiLearnTest, RingHolds511Events)
{
    map(5, Kind::parameter, "b01_gain");
    map(6, Kind::parameter, "b02_gain");
    map(7, Kind::parameter, "out");

    // 510 filler events, then the 511th (cc 5) fits and the 512th (cc 6) and all after it are dropped.
    juce::MidiBuffer first;
    // Controller 1 is unmapped and nobody is learning, so these events only take up room in the
    // ring; i % 128 keeps each value within 0 to 127.
    for (int i = 0; i < 510; ++i)
        first.addEvent(cc(1, 1, i % 128), i);
    first.addEvent(cc(1, 5, 127), 510);
    first.addEvent(cc(1, 6, 127), 511);
    first.addEvent(cc(1, 7, 127), 512);
    learn.pushControllers(first);

    // The ring is still full in the next block: its events are dropped too.
    learn.pushControllers(block({cc(1, 6, 127), cc(1, 7, 127)}));
    // One tick drains both pushes: only cc 5 got in, so b01_gain goes to 1.0 while b02_gain and
    // out keep their defaults.
    learn.process(callbacks);

    EXPECT_FLOAT_EQ(value("b01_gain"), 1.0f);
    EXPECT_FLOAT_EQ(value("b02_gain"), 0.5f);
    EXPECT_FLOAT_EQ(value("out"), processor.parameter("out").getDefaultValue());

    tick({cc(1, 6, 127)}); // drained: room again
    EXPECT_FLOAT_EQ(value("b02_gain"), 1.0f);
}

struct LearnRow
{
    const char* what;
    int selectedBand;
    MidiLearn::Mapping expected;
};

// Band index 4 is zero-based, so b05_gain is that band's gain. When the touched parameter belongs
// to the selected band, the mapping is stored as activeBand with suffix "gain" so it follows the
// selection. Otherwise the exact id is stored.
TEST_F(MidiLearnTest, LearnsTheTouchedParameterOrTheSelectedBandsParameter)
{
    const std::vector<LearnRow> rows{
        {"the touched band is the selected band", 4, {Kind::activeBand, "gain"}},
        {"another band is selected", 1, {Kind::parameter, "b05_gain"}},
        {"no band is selected", -1, {Kind::parameter, "b05_gain"}},
    };
    for (const auto& row : rows)
    {
        // Clearing and arming again before each row means every row starts with no mapping and a
        // fresh learning state.
        learn.clearAll();
        learn.setLearning(true);
        selected = row.selectedBand;
        touch("b05_gain");
        tick({cc(1, 20, 127)});

        const auto mappings = learn.getMappings();
        ASSERT_EQ(mappings.size(), 1u) << row.what;
        EXPECT_EQ(mappings.at(20), row.expected) << row.what;
        EXPECT_TRUE(learn.isLearning()) << row.what;
        EXPECT_FLOAT_EQ(value("b05_gain"), 0.5f) << row.what; // assigned, not applied
    }
}

TEST_F(MidiLearnTest, SelectedBandMappingFollowsTheSelection)
{
    // With selection 2 the activeBand mapping writes b03_gain, with 4 it writes b05_gain and
    // leaves b03 alone, and with -1 it writes nothing, so every other band of the 24 stays at 0.5.
    map(20, Kind::activeBand, "gain");
    selected = 2;
    tick({cc(1, 20, 127)});
    EXPECT_FLOAT_EQ(value("b03_gain"), 1.0f);

    selected = 4;
    tick({cc(1, 20, 0)});
    EXPECT_FLOAT_EQ(value("b05_gain"), 0.0f);
    EXPECT_FLOAT_EQ(value("b03_gain"), 1.0f);

    selected = -1;
    tick({cc(1, 20, 64)});
    for (int band = 0; band < 24; ++band)
        if (band != 2 && band != 4)
            EXPECT_FLOAT_EQ(value(zolt::bandParameterId(band, "gain")), 0.5f) << band;
}

TEST_F(MidiLearnTest, LearningStaysArmedAndAppliesWhenNothingWasTouched)
{
    map(7, Kind::parameter, "out");
    learn.setLearning(true);

    // Each touch is taken by the next controller that moves: cc 20 gets b05_gain and cc 21 gets
    // depth.
    touch("b05_gain");
    tick({cc(1, 20, 10)});
    touch("depth");
    tick({cc(1, 21, 10)});
    EXPECT_EQ(learn.getMappings().at(20), (MidiLearn::Mapping{Kind::parameter, "b05_gain"}));
    EXPECT_EQ(learn.getMappings().at(21), (MidiLearn::Mapping{Kind::parameter, "depth"}));

    // One touch, two controllers in one tick: the lower number takes it, the other is applied.
    touch("pan");
    // Controllers are handled in ascending number, so cc 7, although already mapped to out, is
    // reassigned to pan, and unmapped cc 22 is left without a mapping.
    tick({cc(1, 22, 127), cc(1, 7, 127)});
    EXPECT_EQ(learn.getMappings().at(7), (MidiLearn::Mapping{Kind::parameter, "pan"}));
    EXPECT_EQ(learn.getMappings().count(22), 0u);

    // Armed with nothing touched: an assigned controller is applied; the gesture it makes is no touch.
    tick({cc(1, 20, 127)});
    // The mapping moves b05_gain to 1.0 through its own gesture, yet the next unmapped controller
    // still finds nothing touched.
    EXPECT_FLOAT_EQ(value("b05_gain"), 1.0f);
    tick({cc(1, 23, 127)});
    EXPECT_EQ(learn.getMappings().count(23), 0u);
    EXPECT_TRUE(learn.isLearning());

    // A touch while idle is not remembered.
    learn.setLearning(false);
    // Touches are only remembered while armed, so this depth touch made before arming leaves cc 24
    // unmapped.
    touch("depth");
    learn.setLearning(true);
    tick({cc(1, 24, 127)});
    EXPECT_EQ(learn.getMappings().count(24), 0u);
}

TEST_F(MidiLearnTest, PendingCommandGoesToTheLowestMovingController)
{
    map(30, Kind::parameter, "out");
    learn.setLearning(true);
    touch("depth"); // dropped by the command
    // A pending command outranks a touched parameter.
    learn.learnCommand(Kind::previousBand);
    learn.learnCommand(Kind::deleteBand); // replaces the kind
    ASSERT_TRUE(learn.isCommandPending());

    // Ascending order again: cc 12 takes the deleteBand command, then cc 30 is applied to out.
    // Assigning a command disarms learning, unlike assigning a parameter.
    tick({cc(1, 30, 127), cc(1, 12, 127)});
    EXPECT_EQ(learn.getMappings().at(12), (MidiLearn::Mapping{Kind::deleteBand, ""}));
    EXPECT_FALSE(learn.isLearning());
    EXPECT_FALSE(learn.isCommandPending());
    EXPECT_FLOAT_EQ(value("out"), 1.0f);
    EXPECT_EQ(deleteCalls, 0); // assigned, not fired

    learn.learnCommand(Kind::nextBand);
    learn.setLearning(true); // arming again drops the pending command
    EXPECT_FALSE(learn.isCommandPending());
}

struct EdgeRow
{
    std::vector<int> values; // one tick
    int fired;               // total commands fired so far
};

TEST_F(MidiLearnTest, CommandsFireOnARiseThroughTheMiddle)
{
    // Each row is one tick of values for controller 64, and fired is the running count of nextBand
    // calls.
    map(64, Kind::nextBand, "");
    const std::vector<EdgeRow> rows{
        {{70}, 1},             // the first value of 64 or more after construction
        {{70}, 1},             // no edge
        {{30}, 1},             //
        {{100}, 2},            // rose again
        {{0}, 2},              //
        {{127, 0}, 3},         // pressed and released within one tick: fires once
        {{0}, 3},              //
        {{30, 100, 20}, 4},    //
        {{64}, 5},             // 64 is high
        {{63, 64, 63, 64}, 6}, // two rises in one tick: one command
    };
    // A command fires at most once per tick when the values rise from below 64 to 64 or more,
    // starting from the previous tick's last value. {30, 100, 20} after 0 fires at 100 and ends
    // low. {64} after 20 then fires again.
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        juce::MidiBuffer buffer;
        int position = 0;
        for (const int v : rows[i].values)
            buffer.addEvent(cc(1, 64, v), position++);
        learn.pushControllers(buffer);
        learn.process(callbacks);
        EXPECT_EQ(nextCalls, rows[i].fired) << "tick " << i;
    }

    map(1, Kind::previousBand, "");
    map(2, Kind::deleteBand, "");
    // Two command controllers in one tick each fire their own callback once.
    tick({cc(1, 1, 127), cc(1, 2, 127)});
    EXPECT_EQ(previousCalls, 1);
    EXPECT_EQ(deleteCalls, 1);
}

TEST_F(MidiLearnTest, StateFormat)
{
    map(64, Kind::nextBand, "");
    map(7, Kind::parameter, "out");
    // Entries are written in ascending controller number, 7 before 64.
    EXPECT_EQ(learn.saveState().toXmlString(juce::XmlElement::TextFormat().singleLine().withoutHeader()),
              R"(<MIDI><CC number="7" kind="parameter" id="out"/><CC number="64" kind="nextBand" id=""/></MIDI>)");

    // Loading replaces the whole map. Numbers outside 0 to 127 or missing are dropped, and an
    // unknown or missing kind becomes parameter. Child tag names are not checked, and a later
    // child with the same number replaces an earlier one, so 5 ends as activeBand "freq".
    const auto tree = juce::ValueTree::fromXml(R"(<MIDI>
        <CC number="128" kind="nextBand" id=""/>
        <CC number="-1" kind="nextBand" id=""/>
        <CC kind="nextBand" id=""/>
        <CC number="5" kind="previousBand" id=""/>
        <Other number="5" kind="activeBand" id="freq"/>
        <CC number="0" kind="NextBand" id="out"/>
        <CC number="127" id="zz"/>
      </MIDI>)");
    learn.loadState(tree);
    const std::map<int, MidiLearn::Mapping> expected{
        {0, {Kind::parameter, "out"}}, {5, {Kind::activeBand, "freq"}}, {127, {Kind::parameter, "zz"}}};
    EXPECT_EQ(learn.getMappings(), expected);

    // A tree of another type, or an invalid tree, is ignored and the map stays as it was.
    learn.loadState(juce::ValueTree("MIDIX"));
    learn.loadState({});
    EXPECT_EQ(learn.getMappings(), expected);

    // Forgetting a number that has no mapping, 99 here, changes nothing.
    learn.forget(5);
    learn.forget(99);
    EXPECT_EQ(learn.getMappings().size(), 2u);
    learn.clearAll();
    EXPECT_TRUE(learn.getMappings().empty());
}

TEST_F(MidiLearnTest, KindNames)
{
    const std::vector<std::pair<Kind, const char*>> rows{{Kind::parameter, "parameter"},
                                                         {Kind::activeBand, "activeBand"},
                                                         {Kind::previousBand, "previousBand"},
                                                         {Kind::nextBand, "nextBand"},
                                                         {Kind::deleteBand, "deleteBand"}};
    for (const auto& [kind, name] : rows)
    {
        EXPECT_STREQ(MidiLearn::kindName(kind), name);
        EXPECT_EQ(MidiLearn::kindFromName(name), kind);
    }
    // An out-of-range kind is named "parameter", and name lookup is exact: case, spaces and near
    // names all fall back to parameter.
    EXPECT_STREQ(MidiLearn::kindName(static_cast<Kind>(9)), "parameter");
    for (const char* other : {"", "ActiveBand", "nextband", " nextBand", "delete"})
        EXPECT_EQ(MidiLearn::kindFromName(other), Kind::parameter) << other;
}

TEST_F(MidiLearnTest, TargetNames)
{
    const std::vector<std::pair<MidiLearn::Mapping, const char*>> rows{
        {{Kind::activeBand, "freq"}, "Selected Band Frequency"},
        {{Kind::activeBand, "gain"}, "Selected Band Gain"},
        {{Kind::activeBand, "zz"}, "Selected Band zz"},
        {{Kind::activeBand, "spk"}, "Selected Band Speakers"},
        {{Kind::parameter, "zz"}, "zz"},
        {{Kind::parameter, "out"}, "Output Gain"},
        {{Kind::parameter, "b03_q"}, "Band 3 Q"},
        {{Kind::previousBand, ""}, "Previous Band"},
        {{Kind::nextBand, ""}, "Next Band"},
        {{Kind::deleteBand, ""}, "Delete Band"},
    };
    // activeBand targets prefix "Selected Band" to a display name for known suffixes, or to the
    // raw suffix. Parameter targets use the parameter's name when the layout has one, else the id
    // as it is.
    for (const auto& [mapping, name] : rows)
        EXPECT_EQ(learn.targetName(mapping), name) << mapping.parameterId;
}

// Makes a folder refuse new files, even for a privileged user; false when this machine cannot.
bool makeUnwritable(const juce::File& folder)
{
    const auto path = folder.getFullPathName().toStdString();
    // The probe writes and deletes a file, so it shows whether files can currently be created in
    // the folder.
    const auto probeWorks = [&folder]
    {
        const auto probe = folder.getChildFile("probe");
        const bool ok = probe.replaceWithText("x");
        probe.deleteFile();
        return ok;
    };
    // Permission bits alone are enough for a normal user; root ignores them, so if the probe still
    // succeeds the immutable inode flag is tried next.
    chmod(path.c_str(), 0555);
    if (!probeWorks())
        return true;
    // Setting FS_IMMUTABLE_FL needs a capability and a filesystem that supports it; failures here
    // are ignored and the final probe decides the result.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0)
    {
        flags |= FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0)
        close(fd);
    return !probeWorks();
}

void makeWritable(const juce::File& folder)
{
    const auto path = folder.getFullPathName().toStdString();
    // The immutable flag is cleared before chmod, because an immutable inode also refuses
    // permission changes.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0)
    {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0)
        close(fd);
    chmod(path.c_str(), 0755);
}

TEST_F(MidiLearnTest, SettingsFileKeepsOtherContent)
{
    const auto file = data.file("Settings.xml");
    // With no path override, the settings file is Settings.xml in the data folder.
    EXPECT_EQ(learn.settingsFile(), file);

    map(7, Kind::parameter, "out");
    // A missing file returns false and leaves the current map alone.
    EXPECT_FALSE(learn.loadDefaults()); // no file: nothing changes
    EXPECT_EQ(learn.getMappings().size(), 1u);

    ASSERT_TRUE(file.replaceWithText(
        R"(<ZOLTSettings keep="1"><Other a="b"/><MIDI><CC number="1" kind="nextBand" id=""/></MIDI><Last/></ZOLTSettings>)"));
    // Saving keeps the root's attributes and its other children, removes the old MIDI element and
    // appends the current map as the last child, which is why Last now comes before MIDI.
    ASSERT_TRUE(learn.saveDefaults());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    const auto written = juce::parseXML(text);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->getTagName(), "ZOLTSettings");
    EXPECT_EQ(written->getStringAttribute("keep"), "1");
    ASSERT_EQ(written->getNumChildElements(), 3);
    EXPECT_EQ(written->getChildElement(0)->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()),
              R"(<Other a="b"/>)");
    EXPECT_EQ(written->getChildElement(1)->getTagName(), "Last");
    EXPECT_EQ(written->getChildElement(2)->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()),
              R"(<MIDI><CC number="7" kind="parameter" id="out"/></MIDI>)");

    learn.clearAll();
    // The map saved above is read back after clearAll.
    EXPECT_TRUE(learn.loadDefaults());
    EXPECT_EQ(learn.getMappings().at(7), (MidiLearn::Mapping{Kind::parameter, "out"}));
}

TEST_F(MidiLearnTest, SettingsFileWithForeignContent)
{
    const auto file = data.file("Settings.xml");
    map(7, Kind::parameter, "out");

    // A foreign root is replaced by a settings root holding only the map.
    ASSERT_TRUE(file.replaceWithText("<Foo><Bar/></Foo>"));
    ASSERT_TRUE(learn.saveDefaults());
    // A root with another name is not kept: its children are discarded.
    const auto written = juce::parseXML(file);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()),
              R"(<ZOLTSettings><MIDI><CC number="7" kind="parameter" id="out"/></MIDI></ZOLTSettings>)");

    // A file that cannot be read is not ours to replace: it stays as it is, and saving fails.
    ASSERT_TRUE(file.replaceWithText("not xml <"));
    EXPECT_FALSE(learn.saveDefaults());
    EXPECT_EQ(file.loadFileAsString(), "not xml <");

    // No map in the file: false, and the current map stays.
    ASSERT_TRUE(file.replaceWithText("<ZOLTSettings><Other/></ZOLTSettings>"));
    EXPECT_FALSE(learn.loadDefaults());
    EXPECT_EQ(learn.getMappings().size(), 1u);

    // A map under any root is read.
    ASSERT_TRUE(file.replaceWithText(R"(<Foo><MIDI><CC number="9" kind="deleteBand" id=""/></MIDI></Foo>)"));
    EXPECT_TRUE(learn.loadDefaults());
    EXPECT_EQ(learn.getMappings(), (std::map<int, MidiLearn::Mapping>{{9, {Kind::deleteBand, ""}}}));

    // Only a regular file of sane size is read.
    ASSERT_TRUE(file.replaceWithText(R"(<ZOLTSettings><MIDI><CC number="1" kind="nextBand" id=""/></MIDI>)" +
                                     juce::String::repeatedString(" ", 5 * 1024 * 1024) + "</ZOLTSettings>"));
    EXPECT_FALSE(learn.loadDefaults());
    ASSERT_TRUE(file.deleteFile());
    ASSERT_TRUE(file.createDirectory().wasOk());
    EXPECT_FALSE(learn.loadDefaults());
    EXPECT_EQ(learn.getMappings().count(9), 1u);
}

TEST_F(MidiLearnTest, SettingsFileThatCannotBeWritten)
{
    map(7, Kind::parameter, "out");

    // A file where the folder should be: the folder cannot be made.
    ASSERT_TRUE(data.file("blocked").replaceWithText("x"));
    // A path override that runs through a regular file cannot have its folders created, so the
    // save fails and the blocking file is untouched.
    learn.settingsPathOverride =
        data.file("blocked").getChildFile("sub").getChildFile("Settings.xml").getFullPathName();
    EXPECT_EQ(learn.settingsFile().getFullPathName(), learn.settingsPathOverride);
    EXPECT_FALSE(learn.saveDefaults());
    EXPECT_EQ(data.file("blocked").loadFileAsString(), "x");

    // An unwritable folder: false, and the old file is left as it was.
    const auto folder = data.file("locked");
    ASSERT_TRUE(folder.createDirectory().wasOk());
    const auto file = folder.getChildFile("Settings.xml");
    const juce::String old = "<ZOLTSettings><Old/></ZOLTSettings>";
    ASSERT_TRUE(file.replaceWithText(old));
    learn.settingsPathOverride = file.getFullPathName();

    const bool locked = makeUnwritable(folder);
    // saveDefaults runs only when the folder really is locked, and every result is captured before
    // makeWritable, so the folder is restored before any check or skip.
    const bool saved = locked && learn.saveDefaults();
    const auto after = file.loadFileAsString();
    const auto entries = folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories);
    makeWritable(folder);

    if (!locked)
        GTEST_SKIP() << "this machine cannot make a folder unwritable";
    EXPECT_FALSE(saved);
    EXPECT_EQ(after, old);
    EXPECT_EQ(entries, 1); // no temporary file left behind
}

// The real processor: its audio block feeds the ring, its timer tick applies, and every new instance starts
// with the default map.
TEST(MidiLearnProcessor, DefaultMapAndControllersThroughTheAudioBlock)
{
    // The settings file is written before any processor exists, so each new instance loads the
    // default map from it on construction.
    TemporaryDataFolder data;
    ASSERT_TRUE(data.file("Settings.xml")
                    .replaceWithText(R"(<ZOLTSettings><MIDI><CC number="7" kind="parameter" id="out"/>)"
                                     R"(<CC number="64" kind="nextBand" id=""/></MIDI></ZOLTSettings>)"));

    for (int instance = 0; instance < 2; ++instance)
    {
        ZOLTAudioProcessor processor;
        const std::map<int, MidiLearn::Mapping> expected{{7, {Kind::parameter, "out"}}, {64, {Kind::nextBand, ""}}};
        EXPECT_EQ(processor.controller().midiLearn().getMappings(), expected);

        processor.prepareToPlay(48000.0, 256);
        juce::AudioBuffer<float> audio(2, 256);
        audio.clear();
        // Channels 16 and 2 both feed controller 7, and the later value, 90, wins.
        auto midi = block({cc(16, 7, 10), cc(2, 7, 90)});
        const juce::uint8 shortEvent[]{0xb0, 7};
        midi.addEvent(shortEvent, 2, 5); // last in the block: without the guard it would win the tick
        processor.processBlock(audio, midi);
        // processBlock leaves the MIDI buffer empty after taking its controllers.
        EXPECT_TRUE(midi.isEmpty());
        // applyMidi plays the timer tick's part and applies what the audio block pushed.
        processor.applyMidi();
        EXPECT_FLOAT_EQ(processor.controller().parameters().getParameter("out")->getValue(), 90.0f / 127.0f);
        processor.releaseResources();
    }
}

} // namespace
