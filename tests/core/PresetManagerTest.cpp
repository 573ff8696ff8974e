// Preset names, preset files in a temporary data folder, loading, the modified mark and the default preset.
#include "core/ZOLTAudioProcessor.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

using zolt::PresetManager;
using zolt::PresetRef;

// Fixture giving each test a new processor whose preset manager works under a temporary data
// folder; its helpers write raw preset files and read parameters in plain units.
class PresetManagerTest : public ::testing::Test
{
protected:
    // Sets a parameter by its plain value through convertTo0to1, so tests can use each parameter's
    // own range instead of the stored 0..1 value.
    static void setPlain(ZOLTAudioProcessor& p, const juce::String& id, float plain)
    {
        auto* parameter = p.controller().parameters().getParameter(id);
        // ASSERT inside a helper returns only from the helper, but the failure is still recorded
        // with the id, and the test fails.
        ASSERT_NE(parameter, nullptr) << id;
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
    }
    // Inverse of setPlain: the stored 0..1 value converted back to the parameter's own units.
    static float plain(ZOLTAudioProcessor& p, const juce::String& id)
    {
        auto* parameter = p.controller().parameters().getParameter(id);
        return parameter->convertFrom0to1(parameter->getValue());
    }
    // The folder the tests expect user presets in: "Presets" under the temporary data folder.
    juce::File presetsFolder() const { return dataFolder.get().getChildFile("Presets"); }
    // Writes the text as it is, so tests can place files the manager would never write: malformed,
    // foreign or oddly named ones. The folder is created first because a new data folder may not
    // have it yet.
    juce::File writePreset(const juce::String& fileName, const juce::String& text)
    {
        presetsFolder().createDirectory();
        auto file = presetsFolder().getChildFile(fileName);
        file.replaceWithText(text);
        return file;
    }
    // Keeps only the names, in the order userPresetNames returns them, so tests check both which
    // files count as presets and how they are ordered.
    juce::StringArray listedNames()
    {
        juce::StringArray names;
        for (const auto& preset : presets.userPresetNames())
            names.add(preset.name);
        return names;
    }

    // Members are built in declaration order, so the temporary data folder exists before the
    // processor below is constructed.
    zolt::test::TempDataFolder dataFolder;
    ZOLTAudioProcessor processor;
    // Bound after processor is built, since it refers into that processor's controller.
    PresetManager& presets = processor.controller().presets();
};

// Reads the bytes explicitly as UTF-8, so an escaped multi-byte sequence becomes one character
// instead of separate bytes.
juce::String utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}

// Each input maps to one sanitised name, and sanitising that result again must return it
// unchanged, so a name that is already clean survives every later check.
TEST_F(PresetManagerTest, SanitizeNameCasesAndIdempotence)
{
    // Worked cuts at 48 characters: 46 a's plus " bcd" (50 characters) keeps 46 a's plus " b"; 47
    // a's plus ".bc" keeps 47 a's plus ".", and then the dot goes too; 46 a's plus " .bc" keeps 46
    // a's plus " .", which loses both the dot and the space. Colons, slashes, wildcards and tabs
    // are removed rather than replaced, and ends are trimmed of spaces and dots. The last row must
    // come back byte for byte.
    const std::pair<juce::String, juce::String> rows[] = {
        {"  My:Mix?.. ", "MyMix"},
        {"a/b", "ab"},
        {"...", ""},
        {"Tab\there", "Tabhere"},
        {"<Bass|Boost>*\"\\", "BassBoost"},
        {juce::String::repeatedString("x", 60), juce::String::repeatedString("x", 48)},
        {juce::String::repeatedString("a", 46) + " b" + "cd", juce::String::repeatedString("a", 46) + " b"},
        // The cut leaves a dot at the end, which goes as well.
        {juce::String::repeatedString("a", 47) + ".bc", juce::String::repeatedString("a", 47)},
        {juce::String::repeatedString("a", 46) + " .bc", juce::String::repeatedString("a", 46)},
        {"~Mix", "~Mix"},
        // One name in one Unicode form, without the characters that hide in a name or turn its reading around.
        {utf8("Cafe\xcc\x81"), utf8("Caf\xc3\xa9")},
        {utf8("\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab"), utf8("\xed\x95\x9c")},
        {utf8("\xe2\x80\xaeMix\xe2\x80\xac"), "Mix"},
        {utf8("\xe2\x81\xa6Mix\xe2\x81\xa9 \xe2\x81\xa7x\xe2\x81\xa8"), "Mix x"},
        {utf8("\xef\xbb\xbfMix"), "Mix"},
        {utf8("Mi\xc2\x85x\x7f"), "Mix"},
        {utf8("M\xe2\x80\x8bi\xe2\x80\x8ex\xe2\x80\x8f\xd8\x9c"), "Mix"},
        {utf8("a\xe2\x80\x8d\xe2\x80\x8c"
              "b"),
         utf8("a\xe2\x80\x8d\xe2\x80\x8c"
              "b")},
    };
    for (const auto& [input, expected] : rows)
    {
        // The trace prints the input, so a failure names its row.
        SCOPED_TRACE(input);
        const auto clean = PresetManager::sanitizeName(input);
        EXPECT_EQ(clean, expected);
        EXPECT_EQ(PresetManager::sanitizeName(clean), clean);
    }
}

// checkName returns the message to show, which is empty when the name may be used; the second
// argument decides whether a clash with another user preset counts.
TEST_F(PresetManagerTest, CheckNameMessages)
{
    writePreset("Mine.zoltpreset", "x");
    writePreset("Other.zoltpreset", "x");
    // Makes "Mine" the current user preset, so typing its own name, in any letter case, is no
    // clash.
    presets.rememberValues({"Mine", true});

    struct Row
    {
        const char* name;
        bool checkTaken;
        const char* message;
    };
    // Worked rows: "?:/" sanitises to nothing and reads as empty; factory names match after
    // trimming and ignoring case; "Other" clashes only when checkTaken is true; "OTHER" and
    // "other" clash as well because the file comparison ignores letter case.
    const Row rows[] = {
        {"   ", false, "Type a name"},
        {"?:/", true, "Type a name"},
        {" Telephone ", false, "This is a factory preset's name"},
        {"Default", true, "This is a factory preset's name"},
        {"telephone", false, "This is a factory preset's name"},
        {"clean low end", false, "This is a factory preset's name"},
        {"Mine", true, ""},
        {"MINE", true, ""},
        {"Other", true, "Another preset already has this name"},
        {"Other", false, ""},
        {"OTHER", true, "Another preset already has this name"},
        {"other", true, "Another preset already has this name"},
        {"New One", true, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(presets.checkName(row.name, row.checkTaken), juce::String(row.message)) << row.name;
}

// fileFor maps a name to its file and must never leave the presets folder; a name it can't map
// gives an empty juce::File.
TEST_F(PresetManagerTest, FileForStaysInsideThePresetsFolder)
{
    const auto folder = presets.folder();
    // Names that look like paths but hold no separator stay literal: "~" is not the home folder,
    // "$HOME" is not expanded, and leading or trailing dots and spaces stay in the file name.
    for (const char* name : {"Mix", "~Mix", "~", " x ", "..a", "a..", "$HOME"})
    {
        const auto file = presets.fileFor(name);
        EXPECT_EQ(file.getParentDirectory(), folder) << name;
        EXPECT_EQ(file.getFileName(), juce::String(name) + ".zoltpreset") << name;
    }
    // Empty, dot-only, separator-holding and drive-like names all give juce::File(), so callers
    // can test for that one value.
    for (const char* name : {"", ".", "..", "a/b", "../x", "a\\b", "c:d", "/etc/passwd"})
        EXPECT_EQ(presets.fileFor(name), juce::File()) << name;

    // A name restored from a state that names no file: nothing to save, rename or delete, never modified.
    presets.restoreState(
        juce::ValueTree("ZOLT").setProperty("preset", "../x", nullptr).setProperty("presetUser", true, nullptr));
    EXPECT_FALSE(presets.isModified());
    EXPECT_FALSE(presets.save());
    EXPECT_FALSE(presets.rename("Fine"));
    EXPECT_FALSE(presets.remove());
    // Looks one level above Presets, where "../x" would have landed had it been joined as a path.
    EXPECT_FALSE(dataFolder.get().getChildFile("x.zoltpreset").exists());
}

TEST_F(PresetManagerTest, SavingATildeNameWritesInsideTheFolder)
{
    // saveAs keeps the "~" because it is no separator; the file must land in the presets folder.
    ASSERT_TRUE(presets.saveAs("~Mix"));
    // Built by hand: getChildFile would read "~" as the home folder.
    EXPECT_TRUE(juce::File(presetsFolder().getFullPathName() + "/~Mix.zoltpreset").existsAsFile());
    // A check relative to the current working directory catches a file written there instead.
    EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("./~Mix.zoltpreset").exists());
    // The listing reads the name back from the file name, so the tilde survives the round trip.
    EXPECT_EQ(listedNames(), juce::StringArray{"~Mix"});
}

TEST_F(PresetManagerTest, UserPresetsAreListedInNaturalOrder)
{
    // "a\\b" and "c:d" are legal file names here, but they are names fileFor refuses, so they must
    // not be listed.
    for (const char* name : {"Mix 10", "mix 2", "Alpha", "a\\b", "c:d"})
        writePreset(juce::String(name) + ".zoltpreset", "x");
    // An extension with no name in front of it.
    writePreset(".zoltpreset", "x");
    // The extension must match exactly in lower case, so this file is not listed.
    writePreset("Upper.ZOLTPRESET", "x");
    writePreset("notes.txt", "x");
    // A folder with the preset extension is not a preset.
    presetsFolder().getChildFile("Folder.zoltpreset").createDirectory();
    // "mix 2" comes before "Mix 10" because digits compare as numbers and letter case is ignored.
    EXPECT_EQ(listedNames(), (juce::StringArray{"Alpha", "mix 2", "Mix 10"}));
}

// A saved file is an XML document with CRLF line ends and a ZOLTPRESET root holding exactly name,
// stateVersion and pluginVersion, in that order, plus one ZOLTParameters child with an entry for
// each parameter.
TEST_F(PresetManagerTest, SavedFileHasTheRootItsAttributesAndEveryParameter)
{
    setPlain(processor, "b06_gain", -2.5f);
    // "  Vocal: Take 2 " sanitises to "Vocal Take 2" (colon dropped, ends trimmed), and that clean
    // name is both the file name and the current preset.
    ASSERT_TRUE(presets.saveAs("  Vocal: Take 2 "));
    EXPECT_EQ(presets.getCurrent(), (PresetRef{"Vocal Take 2", true}));

    const auto file = presetsFolder().getChildFile("Vocal Take 2.zoltpreset");
    const auto text = file.loadFileAsString();
    EXPECT_TRUE(text.startsWith("<?xml"));
    EXPECT_TRUE(text.contains("\r\n"));
    const auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("ZOLTPRESET"));
    ASSERT_EQ(xml->getNumAttributes(), 3);
    EXPECT_EQ(xml->getAttributeName(0), "name");
    EXPECT_EQ(xml->getAttributeName(1), "stateVersion");
    EXPECT_EQ(xml->getAttributeName(2), "pluginVersion");
    EXPECT_EQ(xml->getStringAttribute("name"), "Vocal Take 2");
    EXPECT_EQ(xml->getStringAttribute("stateVersion"), "2");
    EXPECT_EQ(xml->getStringAttribute("pluginVersion"), "1.0.1");
    ASSERT_EQ(xml->getNumChildElements(), 1);
    const auto* params = xml->getChildByName("ZOLTParameters");
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->getNumChildElements(), 563);
    // Values are stored in plain units: the -2.5 given to setPlain reads back as -2.5, not as a
    // 0..1 value.
    EXPECT_FLOAT_EQ(static_cast<float>(params->getChildByAttribute("id", "b06_gain")->getDoubleAttribute("value")),
                    -2.5f);
    // Saving makes the file the reference for the modified mark, so nothing is modified right
    // after.
    EXPECT_FALSE(presets.isModified());
    // Refused: a factory preset's name, and a name that sanitises to nothing.
    EXPECT_FALSE(presets.saveAs("Linear Master"));
    EXPECT_FALSE(presets.saveAs(" ... "));
}

// Loading copies every value from the file into another processor, except bypass, which keeps its
// own setting.
TEST_F(PresetManagerTest, LoadSetsEveryParameterButBypass)
{
    setPlain(processor, "b02_freq", 123.0f);
    setPlain(processor, "b02_used", 1.0f);
    setPlain(processor, "depth", 150.0f);
    ASSERT_TRUE(presets.saveAs("Full"));

    ZOLTAudioProcessor other;
    setPlain(other, "bypass", 1.0f);
    setPlain(other, "b09_gain", 12.0f);
    // The load must add exactly one undo entry, so the whole preset can be undone in one step.
    const auto entries = other.controller().history().numEntries();
    ASSERT_TRUE(other.controller().presets().load({"Full", true}));
    EXPECT_EQ(other.controller().history().numEntries(), entries + 1);
    const auto mine = processor.controller().history().capture();
    const auto theirs = other.controller().history().capture();
    // capture returns values in parameter order, so index i is the same parameter in both vectors
    // and in getParameters().
    for (size_t i = 0; i < mine.size(); ++i)
    {
        const auto id =
            dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[static_cast<int>(i)])->getParameterID();
        if (id != "bypass")
            EXPECT_NEAR(theirs[i], mine[i], 1e-6f) << id;
    }
    EXPECT_EQ(plain(other, "bypass"), 1.0f);
    EXPECT_EQ(other.controller().presets().getCurrent(), (PresetRef{"Full", true}));
    EXPECT_FALSE(other.controller().presets().isModified());
}

// Parameters missing from the file, and values that don't read as finite numbers, fall back to
// their defaults instead of keeping the current value: b01_gain was 9 and mode was 2 before the
// load.
TEST_F(PresetManagerTest, PartialFileGivesDefaultsAndIsNotModified)
{
    // No XML declaration and no name attribute: the root and its ZOLTParameters child are enough
    // to load.
    writePreset("Partial.zoltpreset", "<ZOLTPRESET><ZOLTParameters><PARAM id=\"b01_freq\" value=\"440\"/>"
                                      "<PARAM id=\"b01_gain\" value=\"nan\"/></ZOLTParameters></ZOLTPRESET>");
    setPlain(processor, "b01_gain", 9.0f);
    setPlain(processor, "mode", 2.0f);
    ASSERT_TRUE(presets.load({"Partial", true}));
    EXPECT_FLOAT_EQ(plain(processor, "b01_freq"), 440.0f);
    EXPECT_FLOAT_EQ(plain(processor, "b01_gain"), 0.0f);
    EXPECT_FLOAT_EQ(plain(processor, "mode"), 0.0f);
    // The mark compares against the values as loaded, defaults included, so a partial file still
    // counts as unmodified.
    EXPECT_FALSE(presets.isModified());
}

// Each bad file must be refused, with the parameters, the undo history and the current preset name
// left as they were.
TEST_F(PresetManagerTest, BadFilesLoadNothingAndChangeNothing)
{
    // An external DTD that defines an entity; if the parser read it, &v; would expand and b01_freq
    // would change.
    const auto dtd = dataFolder.get().getChildFile("evil.dtd");
    dtd.replaceWithText("<!ENTITY v \"123\">");
    const juce::String good = "<ZOLTParameters><PARAM id=\"b01_freq\" value=\"200\"/></ZOLTParameters>";

    struct Row
    {
        const char* name;
        juce::String text;
    };
    // The rows cover text that is not XML, empty text, a wrong root, a missing ZOLTParameters
    // child, DTDs that point at a file or a device, and a file over the size limit padded with a 5
    // MiB comment.
    const Row rows[] = {
        {"not xml", "this is no preset"},
        {"empty", ""},
        {"foreign root", "<ZOLT>" + good + "</ZOLT>"},
        {"no parameters", "<ZOLTPRESET><PARAMS/></ZOLTPRESET>"},
        {"names an external DTD", "<!DOCTYPE ZOLTPRESET SYSTEM \"" + dtd.getFullPathName() +
                                      "\"><ZOLTPRESET><ZOLTParameters><PARAM id=\"b01_freq\" value=\"&v;\"/>"
                                      "</ZOLTParameters></ZOLTPRESET>"},
        {"names a device as DTD", "<!DOCTYPE ZOLTPRESET SYSTEM \"/dev/zero\"><ZOLTPRESET><ZOLTParameters>"
                                  "<PARAM id=\"b01_freq\" value=\"&v;\"/></ZOLTParameters></ZOLTPRESET>"},
        {"larger than the limit",
         "<ZOLTPRESET>" + good + "<!--" + juce::String::repeatedString("x", 5 * 1024 * 1024) + "--></ZOLTPRESET>"},
    };

    // A known state: b01_freq at 777, committed, so the history holds two entries (construction
    // and this commit), and an extra entry from a failed load would show.
    setPlain(processor, "b01_freq", 777.0f);
    processor.controller().history().commit();
    // Gives a current preset name, so a failed load that switched the name would show.
    presets.rememberValues({"Before", true});
    const auto values = processor.controller().history().capture();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        writePreset("Bad.zoltpreset", row.text);
        EXPECT_FALSE(presets.load({"Bad", true}));
        EXPECT_EQ(processor.controller().history().capture(), values);
        EXPECT_EQ(processor.controller().history().numEntries(), 2);
        EXPECT_EQ(presets.getCurrent().name, "Before");
    }

    // Not a regular file: a link to an endless device, and a folder.
    presetsFolder().getChildFile("Bad.zoltpreset").deleteFile();
    // A link to /dev/zero: reading it to the end would never finish, so the load must refuse it
    // because it is not a regular file.
    ASSERT_EQ(::symlink("/dev/zero", presetsFolder().getChildFile("Bad.zoltpreset").getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE(presets.load({"Bad", true}));
    presetsFolder().getChildFile("Bad.zoltpreset").deleteFile();
    // A folder with the preset's file name.
    presetsFolder().getChildFile("Bad.zoltpreset").createDirectory();
    EXPECT_FALSE(presets.load({"Bad", true}));
    // No file by this name exists.
    EXPECT_FALSE(presets.load({"Missing", true}));
    // false marks a factory preset, and this name is none of them.
    EXPECT_FALSE(presets.load({"Not A Factory Preset", false}));
    EXPECT_EQ(processor.controller().history().capture(), values);
}

// Renaming to the same name in another letter case must leave one file, named as typed, with the
// name attribute inside updated too.
TEST_F(PresetManagerTest, RenameByLetterCaseLeavesOneFileWithTheNewName)
{
    ASSERT_TRUE(presets.saveAs("Foo"));
    ASSERT_TRUE(presets.rename("foo"));
    EXPECT_EQ(presets.getCurrent(), (PresetRef{"foo", true}));
    EXPECT_EQ(listedNames(), juce::StringArray{"foo"});
    const auto xml = juce::parseXML(presetsFolder().getChildFile("foo.zoltpreset"));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("name"), "foo");

    ASSERT_TRUE(presets.saveAs("Bar"));
    EXPECT_FALSE(presets.rename("foo")); // taken by another preset
    // A factory preset's name is refused.
    EXPECT_FALSE(presets.rename("Telephone"));
    EXPECT_TRUE(presets.rename("Bar")); // its own name
    // Renaming Bar to its own name changes nothing; both files remain.
    EXPECT_EQ(listedNames(), (juce::StringArray{"Bar", "foo"}));

    // The current preset is now a factory one (second field false), so rename, save and remove all
    // refuse: there is no user file to act on.
    presets.load({"Kick Punch", false});
    EXPECT_FALSE(presets.rename("Other"));
    EXPECT_FALSE(presets.save());
    EXPECT_FALSE(presets.remove());
}

TEST_F(PresetManagerTest, NamesDifferingOnlyInLetterCaseAreOnePreset)
{
    ASSERT_TRUE(presets.saveAs("Kick Two"));
    ASSERT_TRUE(presets.saveAs("mIxEd Name"));
    EXPECT_EQ(presets.getCurrent(), (PresetRef{"mIxEd Name", true})) << "a new name keeps the letters typed";

    // "KICK TWO" matches the user file "Kick Two" when letter case is ignored, so renaming another
    // preset onto it is refused.
    EXPECT_FALSE(presets.rename("KICK TWO")) << "beside Kick Two";
    EXPECT_FALSE(presets.saveAs("clean low end")) << "a factory name in small letters";

    // Saving as an existing user preset in another letter case overwrites that preset and keeps
    // its stored spelling, so only one "Kick Two" is listed.
    ASSERT_TRUE(presets.saveAs("KICK TWO"));
    EXPECT_EQ(presets.getCurrent(), (PresetRef{"Kick Two", true})) << "the existing preset keeps its name";
    EXPECT_EQ(listedNames(), (juce::StringArray{"Kick Two", "mIxEd Name"}));

    // Factory presets load only by their exact name, so this load fails and the current preset
    // stays the same.
    presets.load({"clean low end", false});
    EXPECT_EQ(presets.getCurrent(), (PresetRef{"Kick Two", true})) << "a factory preset loads by its exact name";
}

// Files whose names differ only in letter case or Unicode form (copied from elsewhere, or saved before names were
// normalised): each is another preset, never replaced or renamed over, and each stays listed and loadable.
TEST_F(PresetManagerTest, NamesThatListAsOneNeverReplaceAnotherFile)
{
    // The sanitize rows above turn nfd into nfc, so the two spell one name while being separate
    // files.
    const auto nfc = utf8("Caf\xc3\xa9");
    const auto nfd = utf8("Cafe\xcc\x81");
    enum Action
    {
        rename,
        saveAs
    };
    // Each row gives the files present, the preset loaded first (empty for none), the typed name,
    // rename or save-as, whether it must succeed, and the files afterwards.
    struct Row
    {
        const char* name;
        std::vector<juce::String> files;
        juce::String current, typed;
        Action action;
        bool done;
        // The files afterwards, each with the file it came from ("" for the one saved).
        std::vector<std::pair<juce::String, juce::String>> after;
    };
    // Worked rows: with "Mix" and "MIX" both present, renaming Mix to "MIX" or "mix" is refused
    // because another file matches when case is ignored. With only "Mix", renaming to "MIX"
    // succeeds and keeps the content. Saving as exactly "MIX" overwrites that one file, while
    // "mix" matches both files and is refused.
    const Row rows[] = {
        {"rename onto another file in another case",
         {"Mix", "MIX"},
         "Mix",
         "MIX",
         rename,
         false,
         {{"MIX", "MIX"}, {"Mix", "Mix"}}},
        {"rename onto it in a third case",
         {"Mix", "MIX"},
         "Mix",
         "mix",
         rename,
         false,
         {{"MIX", "MIX"}, {"Mix", "Mix"}}},
        {"rename of the only one by case", {"Mix"}, "Mix", "MIX", rename, true, {{"MIX", "Mix"}}},
        {"rename onto the other Unicode form", {nfc, nfd}, nfd, nfc, rename, false, {{nfc, nfc}, {nfd, nfd}}},
        {"rename to its own composed form", {nfd}, nfd, nfd, rename, true, {{nfc, nfd}}},
        {"rename to a name that hides a control",
         {"Mix", "Bass"},
         "Mix",
         utf8("\xe2\x80\xae"
              "BASS"),
         rename,
         false,
         {{"Bass", "Bass"}, {"Mix", "Mix"}}},
        {"save as the exact one of two", {"Mix", "MIX"}, "Mix", "MIX", saveAs, true, {{"MIX", ""}, {"Mix", "Mix"}}},
        {"save as neither of two", {"Mix", "MIX"}, "Mix", "mix", saveAs, false, {{"MIX", "MIX"}, {"Mix", "Mix"}}},
        {"save as the other form of one", {nfd}, "", utf8("CAFE\xcc\x81"), saveAs, true, {{nfd, ""}}},
        {"save as the composed form of one", {nfd}, "", nfc, saveAs, true, {{nfd, ""}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty presets folder; the origin attribute records which file
        // each later file came from, so an overwrite or a rename shows.
        presetsFolder().deleteRecursively();
        for (const auto& file : row.files)
            writePreset(file + ".zoltpreset", "<ZOLTPRESET origin=\"" + file + "\"><ZOLTParameters/></ZOLTPRESET>");
        if (row.current.isNotEmpty())
            ASSERT_TRUE(presets.load({row.current, true}));

        // The message is taken before acting, with checkTaken only for renames, and it must be
        // empty exactly when the action succeeds, so checkName and the action have to agree.
        const auto message = presets.checkName(row.typed, row.action == rename);
        const bool done = row.action == rename ? presets.rename(row.typed) : presets.saveAs(row.typed);
        EXPECT_EQ(done, row.done);
        EXPECT_EQ(message.isEmpty(), row.done) << message;
        // In this table every refusal is a clash, even for save-as: a typed name that matches two
        // files only by letter case counts as taken.
        if (!row.done)
            EXPECT_EQ(message, "Another preset already has this name");

        // Both lists are sorted case-sensitively before comparing, so the check does not depend on
        // the natural order used for listing.
        juce::StringArray listed = listedNames(), expected;
        for (const auto& [file, origin] : row.after)
        {
            expected.add(file);
            const auto xml = juce::parseXML(presetsFolder().getChildFile(file + ".zoltpreset"));
            ASSERT_NE(xml, nullptr) << file;
            // An empty origin marks the file written by saveAs, which writes no origin attribute.
            EXPECT_EQ(xml->getStringAttribute("origin"), origin) << file;
        }
        listed.sort(false);
        expected.sort(false);
        EXPECT_EQ(listed, expected);
    }
}

// Names that hold what a name no longer keeps, or another Unicode form, still list and load as they are.
TEST_F(PresetManagerTest, OldNamesWithHiddenCharactersStayReachable)
{
    // File names that sanitizeName would change; the load must use the name as given, not its
    // sanitised form, or these files could not be reached.
    const juce::String names[] = {utf8("Cafe\xcc\x81"), utf8("Caf\xc3\xa9"), utf8("\xe2\x80\xaeMix"),
                                  utf8("Bass\xef\xbb\xbf")};
    for (const auto& name : names)
        writePreset(name + ".zoltpreset", "<ZOLTPRESET><ZOLTParameters><PARAM id=\"b01_freq\" value=\"321\"/>"
                                          "</ZOLTParameters></ZOLTPRESET>");
    // Four files give four listed presets, even though two of them sanitise to the same name.
    EXPECT_EQ(listedNames().size(), 4);
    for (const auto& name : names)
    {
        SCOPED_TRACE(name);
        // Reset to 1000 before each load, so a load that did nothing would show.
        setPlain(processor, "b01_freq", 1000.0f);
        ASSERT_TRUE(presets.load({name, true}));
        EXPECT_NEAR(plain(processor, "b01_freq"), 321.0f, 0.01f);
        EXPECT_EQ(presets.getCurrent(), (PresetRef{name, true}));
    }
    // Renaming an old name to a clean one writes the new file and removes the old one.
    ASSERT_TRUE(presets.load({names[2], true}));
    EXPECT_TRUE(presets.rename("Mix"));
    EXPECT_TRUE(presets.fileFor("Mix").existsAsFile());
    EXPECT_FALSE(presets.fileFor(names[2]).exists());
}

// With the data folder overridden, remove deletes the file outright; PresetTrashTest clears the
// override and sees the file moved to the trash instead.
TEST_F(PresetManagerTest, RemoveWithAnOverriddenDataFolderDeletesTheFile)
{
    ASSERT_TRUE(presets.saveAs("Gone"));
    ASSERT_TRUE(presets.remove());
    // After the removal no preset is current.
    EXPECT_EQ(presets.getCurrent(), (PresetRef{"", false}));
    EXPECT_FALSE(presetsFolder().getChildFile("Gone.zoltpreset").exists());
    EXPECT_FALSE(presets.isModified());
    // Nothing is current, so a second remove has nothing to delete.
    EXPECT_FALSE(presets.remove());
}

// The user's own data and trash folders, redirected into a temporary home for the test.
class PresetTrashTest : public ::testing::Test
{
protected:
    // Points HOME and XDG_DATA_HOME at a new temporary folder and clears the data folder override,
    // so zolt::dataFolder() and the trash are both found through the environment inside that
    // folder.
    PresetTrashTest()
    {
        home.createDirectory();
        savedHome = juce::SystemStats::getEnvironmentVariable("HOME", {});
        savedDataHome = juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {});
        // With {} as the fallback, getEnvironmentVariable gives the same empty result for an unset
        // variable and an empty one, so getenv records whether XDG_DATA_HOME existed; the
        // destructor then unsets it rather than leaving it empty.
        hadDataHome = std::getenv("XDG_DATA_HOME") != nullptr;
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_DATA_HOME", home.getChildFile("share").getFullPathName().toRawUTF8(), 1);
        zolt::dataFolderOverride() = {};
    }
    // Restores the override and both variables before deleting the temporary home, so later tests
    // see the environment they started with.
    ~PresetTrashTest() override
    {
        zolt::dataFolderOverride() = savedOverride;
        ::setenv("HOME", savedHome.toRawUTF8(), 1);
        if (hadDataHome)
            ::setenv("XDG_DATA_HOME", savedDataHome.toRawUTF8(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        home.deleteRecursively();
    }

    // Member initialisers run before the constructor body, so this captures the override before
    // the body clears it.
    juce::String savedOverride = zolt::dataFolderOverride();
    // getNonexistentChildFile picks a name not yet in use, so each fixture gets its own home.
    juce::File home =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("zolt-home-", "");
    juce::String savedHome, savedDataHome;
    bool hadDataHome = false;
};

// Without an override, remove moves the file into the trash under the temporary home and writes a
// matching .trashinfo record.
TEST_F(PresetTrashTest, RemoveMovesThePresetToTheTrashWithARecord)
{
    ZOLTAudioProcessor processor;
    auto& presets = processor.controller().presets();
    const auto dataFolder = zolt::dataFolder();
    ASSERT_TRUE(dataFolder.isAChildOf(home)) << dataFolder.getFullPathName();

    // Two rounds with the same name: the second trashed file collides with the first and gets "
    // (2)" before the extension.
    for (int round = 0; round < 2; ++round)
    {
        // The space and the "%" in this name must be percent-encoded in the record's Path line.
        ASSERT_TRUE(presets.saveAs("My Mix%"));
        const auto original = presets.fileFor("My Mix%");
        ASSERT_TRUE(original.existsAsFile());
        ASSERT_TRUE(presets.remove());
        EXPECT_FALSE(original.exists());
        EXPECT_EQ(presets.getCurrent().name, "");

        const auto trashName = round == 0 ? juce::String("My Mix%.zoltpreset") : juce::String("My Mix% (2).zoltpreset");
        const auto trash = home.getChildFile("share/Trash");
        EXPECT_TRUE(trash.getChildFile("files").getChildFile(trashName).existsAsFile()) << trashName;
        const auto info = trash.getChildFile("info").getChildFile(trashName + ".trashinfo");
        ASSERT_TRUE(info.existsAsFile());

        juce::StringArray lines;
        lines.addLines(info.loadFileAsString());
        lines.removeEmptyStrings();
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[0], "[Trash Info]");
        // The expected Path is built in two steps: spaces become %20, then the literal % after the
        // name becomes %25, so "My Mix%" reads "My%20Mix%25".
        EXPECT_EQ(lines[1],
                  "Path=" + original.getFullPathName().replace(" ", "%20").replace("My%20Mix%", "My%20Mix%25"));
        EXPECT_TRUE(lines[2].startsWith("DeletionDate="));
        // Only the shape of the date is checked: the length of a full date and time, with the T at
        // index 23 (13 characters of "DeletionDate=" plus 10 for the date).
        EXPECT_EQ(lines[2].length(), juce::String("DeletionDate=2026-01-01T00:00:00").length());
        EXPECT_EQ(lines[2][23], 'T');
    }
    struct stat status
    {
    };
    ASSERT_EQ(::stat(home.getChildFile("share/Trash").getFullPathName().toRawUTF8(), &status), 0);
    // The trash folder must be private: read, write and search for the owner only.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// A new processor loads Default.zoltpreset from the data folder when it exists, and shows it as
// the factory preset "Default".
TEST_F(PresetManagerTest, NewInstanceStartsFromTheDefaultPresetFile)
{
    {
        // With no saved default file, a new instance starts at built-in defaults, b01_gain 0.
        ZOLTAudioProcessor fresh;
        EXPECT_EQ(fresh.controller().presets().getCurrent(), (PresetRef{"Default", false}));
        EXPECT_FALSE(fresh.controller().presets().isModified());
        EXPECT_FLOAT_EQ(plain(fresh, "b01_gain"), 0.0f);
    }

    setPlain(processor, "b01_gain", 6.0f);
    setPlain(processor, "bypass", 1.0f);
    // saveAsDefault writes into the data folder itself, not into Presets, so the default is never
    // listed as a user preset.
    ASSERT_TRUE(presets.saveAsDefault());
    EXPECT_TRUE(dataFolder.get().getChildFile("Default.zoltpreset").existsAsFile());
    EXPECT_TRUE(listedNames().isEmpty());

    ZOLTAudioProcessor fresh;
    EXPECT_FLOAT_EQ(plain(fresh, "b01_gain"), 6.0f);
    // bypass is not carried over from the default, as with any preset load.
    EXPECT_FLOAT_EQ(plain(fresh, "bypass"), 0.0f);
    EXPECT_EQ(fresh.controller().presets().getCurrent(), (PresetRef{"Default", false}));
    EXPECT_FALSE(fresh.controller().presets().isModified());
    // Loading the default during construction leaves one history entry, not two.
    EXPECT_EQ(fresh.controller().history().numEntries(), 1);
    // 0 differs from the default file's 6, so the mark appears.
    setPlain(fresh, "b01_gain", 0.0f);
    EXPECT_TRUE(fresh.controller().presets().isModified());
}

// Starting from a factory preset, each row moves one parameter by a normalised step, checks the
// mark, puts the value back and checks that the mark clears.
TEST_F(PresetManagerTest, ModifiedMark)
{
    struct Row
    {
        const char* name;
        const char* id;
        float normalisedStep;
        bool modified;
    };
    // One part in 65535 of the normalised range, below the 0.0001 float tolerance; its row still
    // expects the mark, so b01_spk is compared more finely than float parameters.
    const float maskStep = 1.0f / 65535.0f;
    const Row rows[] = {
        {"no change", "b01_gain", 0.0f, false},
        {"float nudge below 0.0001", "b01_gain", 0.00005f, false},
        {"float step above 0.0001", "b01_gain", 0.0002f, true},
        {"bypass never counts", "bypass", 1.0f, false},
        {"one speaker less", "b01_spk", -maskStep, true},
        {"a switch", "b05_used", 1.0f, true},
        {"a choice", "character", 0.5f, true},
    };
    ASSERT_TRUE(presets.load({"Kick Punch", false}));
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto* parameter = processor.controller().parameters().getParameter(row.id);
        const auto before = parameter->getValue();
        // jlimit keeps the moved value inside 0..1, the range setValueNotifyingHost takes.
        parameter->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, before + row.normalisedStep));
        EXPECT_EQ(presets.isModified(), row.modified);
        // Writing the old value back must clear the mark, so the mark comes from comparing values,
        // not from a flag set on change.
        parameter->setValueNotifyingHost(before);
        EXPECT_FALSE(presets.isModified());
    }
}

// restoreState records the preset name and compares the current parameters with that preset's
// values at the moment of restoring.
TEST_F(PresetManagerTest, RestoredPresetIsComparedWithItsValuesAfresh)
{
    // No presetUser property means a factory preset.
    presets.restoreState(juce::ValueTree("ZOLT").setProperty("preset", "Kick Punch", nullptr));
    EXPECT_EQ(presets.getCurrent(), (PresetRef{"Kick Punch", false}));
    EXPECT_TRUE(presets.isModified()); // the parameters are still the defaults

    // After the factory values are applied, restoring again finds them equal.
    presets.applyValues(presets.factoryValues("Kick Punch"));
    presets.restoreState(juce::ValueTree("ZOLT").setProperty("preset", "Kick Punch", nullptr));
    EXPECT_FALSE(presets.isModified());

    juce::ValueTree root("ZOLT");
    // For a factory preset, saveState writes the name and a false presetUser.
    presets.saveState(root);
    EXPECT_EQ(root["preset"].toString(), "Kick Punch");
    EXPECT_FALSE(static_cast<bool>(root["presetUser"]));

    // A state without a preset name leaves nothing current and nothing to compare against.
    presets.restoreState(juce::ValueTree("ZOLT"));
    EXPECT_EQ(presets.getCurrent(), (PresetRef{"", false}));
    EXPECT_FALSE(presets.isModified());
}

} // namespace
