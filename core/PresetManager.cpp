#include "core/PresetManager.h"

#include "core/DataFolder.h"
#include "core/FactoryPresets.h"
#include "core/ZOLTAudioProcessor.h"

namespace zolt
{

PresetManager::PresetManager(ZOLTAudioProcessor& owner) : processor(owner) {}

PresetRef PresetManager::getCurrent() const
{
    const juce::ScopedLock lock(processor.stateLock);
    return current;
}

juce::File PresetManager::folder() const
{
    return folderOverride.isNotEmpty() ? juce::File(folderOverride) : dataFolder().getChildFile("Presets");
}

juce::File PresetManager::fileFor(const juce::String&) const { return {}; }
juce::File PresetManager::defaultPresetFile() const { return folder().getParentDirectory().getChildFile("Default.zoltpreset"); }
std::vector<PresetRef> PresetManager::userPresetNames() const { return {}; }

std::vector<PresetRef> PresetManager::factoryNames()
{
    std::vector<PresetRef> names;
    for (const auto& preset : factoryPresets())
        names.push_back({preset.name, false});
    return names;
}

bool PresetManager::isFactoryName(const juce::String& name)
{
    const auto trimmed = name.trim();
    for (const auto& preset : factoryPresets())
        if (trimmed == preset.name)
            return true;
    return false;
}

juce::String PresetManager::sanitizeName(const juce::String& name) { return name.trim(); }
juce::String PresetManager::checkName(const juce::String&, bool) const { return {}; }
bool PresetManager::isModified() { return false; }
bool PresetManager::save() { return false; }
bool PresetManager::saveAs(const juce::String&) { return false; }
bool PresetManager::rename(const juce::String&) { return false; }
bool PresetManager::remove() { return false; }
bool PresetManager::saveAsDefault() { return false; }
bool PresetManager::load(const PresetRef&) { return false; }
bool PresetManager::writeFile(const juce::File&, const juce::String&) const { return false; }
bool PresetManager::readFile(const juce::File&, ValueMap&) const { return false; }
PresetManager::ValueMap PresetManager::factoryValues(const juce::String&) const { return {}; }
void PresetManager::applyValues(const ValueMap&) {}
void PresetManager::rememberValues(const PresetRef& preset)
{
    const juce::ScopedLock lock(processor.stateLock);
    current = preset;
}
void PresetManager::saveState(juce::ValueTree&) const {}
void PresetManager::restoreState(const juce::ValueTree&) {}
bool PresetManager::loadDefaultPreset() { return false; }

} // namespace zolt
