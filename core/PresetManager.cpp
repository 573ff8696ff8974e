#include "core/PresetManager.h"

#include "core/DataFolder.h"
#include "core/FactoryPresets.h"
#include "core/ParameterIds.h"
#include "core/StateIds.h"
#include "core/StoredValues.h"
#include "core/UnicodeNfc.h"
#include "core/XmlFiles.h"
#include "core/ZOLTAudioProcessor.h"
#include "platform/FileMove.h"
#include "platform/Trash.h"

#include <algorithm>
#include <cmath>

namespace zolt
{

namespace
{

const juce::Identifier presetType{"ZOLTPRESET"};
const juce::Identifier nameAttribute{"name"};
const juce::Identifier presetAttribute{"preset"};
const juce::Identifier presetUserAttribute{"presetUser"};
const juce::String bypassId{"bypass"};
constexpr float modifiedTolerance = 0.0001f;

juce::String removeTrailingDots(juce::String text)
{
    while (text.endsWithChar('.'))
        text = text.dropLastCharacters(1).trimEnd();
    return text;
}

// Integer, choice and switch parameters count as changed by any step: one step of a wide integer range (the
// speaker mask) is far below the tolerance that continuous parameters get.
bool isSteppedParameter(const juce::RangedAudioParameter& parameter)
{
    return dynamic_cast<const juce::AudioParameterFloat*>(&parameter) == nullptr;
}

} // namespace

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

juce::File PresetManager::fileFor(const juce::String& name) const
{
    if (name.isEmpty() || name == "." || name == ".." || name.containsAnyOf("\\/:"))
        return {};

    // Joined as text: getChildFile would take a name starting with "~" for the home folder, and a relative
    // result would land wherever the host happens to run.
    const auto presets = folder();
    const juce::File file(presets.getFullPathName() + juce::File::getSeparatorString() + name + fileExtension);
    if (file.getParentDirectory() != presets)
        return {};
    return file;
}

juce::File PresetManager::defaultPresetFile() const
{
    return folder().getParentDirectory().getChildFile("Default.zoltpreset");
}

std::vector<PresetRef> PresetManager::userPresetNames() const
{
    std::vector<PresetRef> names;
    const auto presets = folder();
    if (!presets.isDirectory())
        return names;

    for (const auto& file : presets.findChildFiles(juce::File::findFiles, false, juce::String("*") + fileExtension))
    {
        const auto name = file.getFileNameWithoutExtension();
        // A listed preset must be one that loads and deletes.
        if (fileFor(name) == file)
            names.push_back({name, true});
    }
    std::sort(names.begin(), names.end(),
              [](const PresetRef& a, const PresetRef& b) { return a.name.compareNatural(b.name) < 0; });
    return names;
}

std::vector<PresetRef> PresetManager::factoryNames()
{
    std::vector<PresetRef> names;
    for (const auto& preset : factoryPresets())
        names.push_back({preset.name, false});
    return names;
}

namespace
{
bool isExactFactoryName(const juce::String& name)
{
    return std::any_of(factoryPresets().begin(), factoryPresets().end(),
                       [&](const FactoryPreset& preset) { return name == preset.name; });
}
} // namespace

// Characters a name never keeps: controls, and the bidirectional and invisible format characters that would make
// two names that read the same, or a name that reads as another text.
bool PresetManager::isInvisibleInName(juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x180e || c == 0x200b || c == 0x200e ||
           c == 0x200f || (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x206f) || c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb);
}

// Names are compared ignoring letter case, Unicode form and the characters a name never keeps: the header shows
// every name in capitals, and a file system keeps a name in the form it was typed, so names that differ only so
// would read as one. The preset a name loads is still found by its exact name.
juce::String PresetManager::comparisonKey(const juce::String& name)
{
    juce::String kept;
    for (auto c : toNfc(name))
        if (!isInvisibleInName(c))
            kept += c;
    return zolt::toLowerCase(kept.trim());
}

bool PresetManager::isFactoryName(const juce::String& name)
{
    const auto key = comparisonKey(name);
    return std::any_of(factoryPresets().begin(), factoryPresets().end(),
                       [&](const FactoryPreset& preset) { return key == comparisonKey(preset.name); });
}

juce::String PresetManager::sanitizeName(const juce::String& name)
{
    juce::String clean;
    for (auto c : toNfc(name))
        if (!isInvisibleInName(c) && !juce::String("\\/:*?\"<>|").containsChar(c))
            clean += c;

    clean = removeTrailingDots(clean.trim());
    // The dot rule runs again after the cut, so a cleaned name cleans to itself.
    return removeTrailingDots(clean.substring(0, maxNameLength).trim());
}

std::vector<juce::String> PresetManager::sameNamePresets(const juce::String& name) const
{
    std::vector<juce::String> found;
    const auto key = comparisonKey(name);
    for (const auto& preset : userPresetNames())
        if (comparisonKey(preset.name) == key)
            found.push_back(preset.name);
    return found;
}

juce::String PresetManager::checkName(const juce::String& name, bool checkTaken) const
{
    const auto clean = sanitizeName(name);
    if (clean.isEmpty())
        return "Type a name";
    if (isFactoryName(clean))
        return "This is a factory preset's name";

    const juce::ScopedLock lock(processor.stateLock);
    const auto sameName = sameNamePresets(clean);
    if (!checkTaken)
    {
        // Saving over a preset is allowed, but among several files of this name none is the one meant.
        const bool exact = std::find(sameName.begin(), sameName.end(), clean) != sameName.end();
        return sameName.size() > 1 && !exact ? "Another preset already has this name" : juce::String();
    }

    // Only the current preset's own file may share the name: renaming "Mix" to "MIX" changes its letter case, but
    // where a "MIX" file exists too, that one is another preset.
    for (const auto& file : sameName)
        if (!(current.isUser && file == current.name))
            return "Another preset already has this name";
    return {};
}

bool PresetManager::isModified()
{
    const juce::ScopedLock lock(processor.stateLock);
    if (current.name.isEmpty())
        return false;

    if (reloadPending)
    {
        reloadPending = false;
        ValueMap values;
        if (current.isUser)
        {
            hasLoadedValues = readFile(fileFor(current.name), values);
        }
        else if (current.name == "Default" && readFile(defaultPresetFile(), values))
        {
            hasLoadedValues = true;
        }
        else
        {
            hasLoadedValues = isExactFactoryName(current.name);
            if (hasLoadedValues)
                values = factoryValues(current.name);
        }
        if (hasLoadedValues)
            loadedValues = std::move(values);
    }

    if (!hasLoadedValues)
        return false;

    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr || ranged->getParameterID() == bypassId)
            continue;

        const auto found = loadedValues.find(ranged->getParameterID());
        const auto expected =
            found != loadedValues.end() && std::isfinite(found->second) ? found->second : plainDefault(*ranged);
        if (isSteppedParameter(*ranged))
        {
            if (toPlain(*ranged, ranged->getValue()) != ranged->getNormalisableRange().snapToLegalValue(expected))
                return true;
        }
        else if (std::abs(ranged->getValue() - toNormalised(*ranged, expected)) > modifiedTolerance)
        {
            return true;
        }
    }
    return false;
}

bool PresetManager::save()
{
    const juce::ScopedLock lock(processor.stateLock);
    if (!current.isUser || !writeFile(fileFor(current.name), current.name))
        return false;
    rememberValues(current);
    return true;
}

bool PresetManager::saveAs(const juce::String& name)
{
    auto clean = sanitizeName(name);
    const juce::ScopedLock lock(processor.stateLock);
    if (checkName(clean, false).isNotEmpty())
        return false;

    // The file of that exact name is replaced; else the one whose name differs only in letter case or Unicode
    // form, under its own name, as a second file would list as the same name (checkName refuses where there are
    // several).
    const auto sameName = sameNamePresets(clean);
    if (std::find(sameName.begin(), sameName.end(), clean) == sameName.end() && sameName.size() == 1)
        clean = sameName.front();
    if (!writeFile(fileFor(clean), clean))
        return false;
    rememberValues({clean, true});
    return true;
}

bool PresetManager::rename(const juce::String& name)
{
    const juce::ScopedLock lock(processor.stateLock);
    if (!current.isUser)
        return false;

    const auto clean = sanitizeName(name);
    if (checkName(clean, true).isNotEmpty())
        return false;

    const auto oldFile = fileFor(current.name);
    if (!oldFile.existsAsFile())
        return false;

    if (clean != current.name)
    {
        const auto newFile = fileFor(clean);
        if (newFile == juce::File())
            return false;

        // Two moves, so a change of letter case alone also renames on file systems that ignore case. Neither
        // replaces a file: one that appeared under the new name since the check is another preset.
        const auto temporary = oldFile.getNonexistentSibling();
        if (!platform::moveFile(oldFile, temporary))
            return false;
        if (!platform::moveFile(temporary, newFile))
        {
            // Back under its old name rather than left as a stray "(2)" preset.
            platform::moveFile(temporary, oldFile);
            return false;
        }

        if (auto xml = readXmlFile(newFile))
        {
            xml->setAttribute(nameAttribute, clean);
            writeXmlFile(*xml, newFile);
        }
    }

    current.name = clean;
    return true;
}

bool PresetManager::remove()
{
    const juce::ScopedLock lock(processor.stateLock);
    if (!current.isUser)
        return false;

    const auto file = fileFor(current.name);
    if (!file.existsAsFile())
        return false;

    const auto removed = dataFolderOverride().isNotEmpty() || folderOverride.isNotEmpty() ? file.deleteFile()
                                                                                          : platform::moveToTrash(file);
    if (!removed)
        return false;

    current = {"", false};
    hasLoadedValues = false;
    reloadPending = false;
    return true;
}

bool PresetManager::saveAsDefault()
{
    return writeFile(defaultPresetFile(), "Default");
}

bool PresetManager::load(const PresetRef& preset)
{
    ValueMap values;
    {
        const juce::ScopedLock lock(processor.stateLock);
        if (preset.isUser)
        {
            if (!readFile(fileFor(preset.name), values))
                return false;
        }
        else if (isExactFactoryName(preset.name))
        {
            values = factoryValues(preset.name);
        }
        else
        {
            return false;
        }
    }

    applyValues(values);
    rememberValues(preset);
    return true;
}

bool PresetManager::writeFile(const juce::File& file, const juce::String& name) const
{
    if (file == juce::File())
        return false;

    juce::ValueTree tree(presetType);
    tree.setProperty(nameAttribute, name, nullptr);
    tree.setProperty(ids::stateVersion, ids::stateVersionNumber, nullptr);
    tree.setProperty(ids::pluginVersion, ids::pluginVersionText, nullptr);
    tree.appendChild(processor.parameters.copyState(), nullptr);

    const auto xml = tree.createXml();
    return xml != nullptr && writeXmlFile(*xml, file);
}

bool PresetManager::readFile(const juce::File& file, ValueMap& values) const
{
    const auto xml = readXmlFile(file);
    if (xml == nullptr || !xml->hasTagName(presetType.toString()))
        return false;

    // Only the parameter list is read, so only it is made a tree.
    auto* parameterList = firstChildOfType(*xml, ids::parameters);
    if (parameterList == nullptr)
        return false;
    const auto stored = parameterListTree(*parameterList, processor.getParameters());

    values.clear();
    for (const auto& param : processor.convertParameterTree(stored))
        values[param[ids::id].toString()] = static_cast<float>(static_cast<double>(param[ids::value]));
    return true;
}

PresetManager::ValueMap PresetManager::factoryValues(const juce::String& name) const
{
    ValueMap values;
    for (auto* parameter : processor.getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
            values[ranged->getParameterID()] = plainDefault(*ranged);

    for (const auto& preset : factoryPresets())
    {
        if (name != preset.name)
            continue;

        for (size_t k = 0; k < preset.bands.size(); ++k)
        {
            const auto& band = preset.bands[k];
            const auto set = [&](const char* suffix, float value)
            { values[bandParameterId(static_cast<int>(k), suffix)] = value; };
            set("used", 1.0f);
            set("shape", static_cast<float>(band.shape));
            set("freq", band.freq);
            set("gain", band.gain);
            set("q", band.q);
            set("slope", band.slope);
            set("place", static_cast<float>(band.place));
            set("range", band.range);
            set("focus", band.focus ? 1.0f : 0.0f);
            set("fwidth", band.fwidth);
        }
        for (const auto& global : preset.globals)
            values[global.parameterId] = global.value;
        break;
    }
    return values;
}

void PresetManager::applyValues(const ValueMap& values)
{
    SettingsHistory::Values target;
    {
        const juce::ScopedLock lock(processor.stateLock);
        target = processor.history.capture();
        const auto& parameters = processor.getParameters();
        const auto count = std::min(static_cast<size_t>(parameters.size()), target.size());

        for (size_t i = 0; i < count; ++i)
        {
            const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameters[static_cast<int>(i)]);
            if (ranged == nullptr || ranged->getParameterID() == bypassId)
                continue;
            const auto found = values.find(ranged->getParameterID());
            const auto plain =
                found != values.end() && std::isfinite(found->second) ? found->second : plainDefault(*ranged);
            target[i] = toNormalised(*ranged, plain);
        }
    }

    // Outside stateLock: every parameter set here notifies the host at once, and a host may hold its own lock
    // there while its state thread waits for ours.
    processor.history.apply(target);
    processor.history.commit();
}

void PresetManager::rememberValues(const PresetRef& preset)
{
    const juce::ScopedLock lock(processor.stateLock);
    current = preset;
    loadedValues.clear();
    for (auto* parameter : processor.getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
            loadedValues[ranged->getParameterID()] = toPlain(*ranged, ranged->getValue());
    hasLoadedValues = true;
    reloadPending = false;
}

void PresetManager::saveState(juce::ValueTree& root) const
{
    const juce::ScopedLock lock(processor.stateLock);
    root.setProperty(presetAttribute, current.name, nullptr);
    root.setProperty(presetUserAttribute, current.isUser, nullptr);
}

void PresetManager::restoreState(const juce::ValueTree& root)
{
    const juce::ScopedLock lock(processor.stateLock);
    current.name = root[presetAttribute].toString();
    current.isUser = static_cast<bool>(root[presetUserAttribute]);
    hasLoadedValues = false;
    reloadPending = true;
}

bool PresetManager::loadDefaultPreset()
{
    ValueMap values;
    {
        const juce::ScopedLock lock(processor.stateLock);
        if (!readFile(defaultPresetFile(), values))
            return false;
    }

    applyValues(values);
    const juce::ScopedLock lock(processor.stateLock);
    rememberValues({"Default", false});
    loadedValues = std::move(values);
    return true;
}

} // namespace zolt
