// The current preset, the user preset files, the factory presets and the default preset of new instances.
// Message thread, and the state thread for saveState/restoreState: every operation holds the processor's stateLock,
// except while loading sets the parameters, which notifies the host.
#pragma once

#include "core/PresetRef.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <vector>

class ZOLTAudioProcessor;

namespace zolt
{

class PresetManager
{
public:
    using PresetRef = zolt::PresetRef;
    // Parameter ID -> plain value (the parameter's own units).
    using ValueMap = std::map<juce::String, float>;

    static constexpr int maxNameLength = 48;
    static constexpr const char* fileExtension = ".zoltpreset";

    explicit PresetManager(ZOLTAudioProcessor& owner);

    PresetRef getCurrent() const;

    juce::File folder() const;
    // The file of a user preset, or juce::File() when the name cannot name a file directly inside folder().
    juce::File fileFor(const juce::String& name) const;
    juce::File defaultPresetFile() const;

    std::vector<PresetRef> userPresetNames() const;
    static std::vector<PresetRef> factoryNames();
    static bool isFactoryName(const juce::String& name);
    // The name a preset is saved under: in NFC, without controls and invisible characters, trimmed and cut.
    static juce::String sanitizeName(const juce::String& name);
    static bool isInvisibleInName(juce::juce_wchar c);
    // Equal for names that list as the same name (letter case, Unicode form, invisible characters).
    static juce::String comparisonKey(const juce::String& name);
    // The message to show for a proposed name, or empty when it may be used.
    juce::String checkName(const juce::String& name, bool checkTaken) const;

    bool isModified();
    bool save();
    bool saveAs(const juce::String& name);
    bool rename(const juce::String& name);
    bool remove();
    bool saveAsDefault();
    bool load(const PresetRef& preset);

    bool writeFile(const juce::File& file, const juce::String& name) const;
    bool readFile(const juce::File& file, ValueMap& values) const;
    ValueMap factoryValues(const juce::String& name) const;
    void applyValues(const ValueMap& values);
    void rememberValues(const PresetRef& preset);

    void saveState(juce::ValueTree& root) const;
    void restoreState(const juce::ValueTree& root);
    bool loadDefaultPreset();

    // When not empty, the preset folder to use instead of dataFolder() / "Presets"; nothing in the plug-in sets it.
    juce::String folderOverride;

private:
    // The user presets whose names compare equal to name.
    std::vector<juce::String> sameNamePresets(const juce::String& name) const;

    ZOLTAudioProcessor& processor;
    PresetRef current{"Default", false};
    ValueMap loadedValues;
    bool hasLoadedValues = false;
    bool reloadPending = true;
};

} // namespace zolt
