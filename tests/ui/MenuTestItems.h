// Reads a built popup menu back as plain rows, so tests can compare ids, texts, enabled and ticked states.
// Test helper; message thread.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <ostream>
#include <vector>

namespace zolt::test
{

struct MenuRow
{
    int id = 0; // 0 for separators and submenus
    juce::String text;
    bool enabled = true;
    bool ticked = false;

    bool operator==(const MenuRow&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const MenuRow& row)
    {
        return out << "{" << row.id << ", \"" << row.text << "\", " << (row.enabled ? "enabled" : "disabled") << ", "
                   << (row.ticked ? "ticked" : "-") << "}";
    }
};

// The top-level rows; a separator reads as {0, "-"}.
inline std::vector<MenuRow> menuRows(const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            rows.push_back({0, "-", true, false});
        else
            rows.push_back({item.itemID, item.text, item.isEnabled, item.isTicked});
    }
    return rows;
}

// The submenu with this text, or null.
inline const juce::PopupMenu* subMenu(const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == text && it.getItem().subMenu != nullptr)
            return it.getItem().subMenu.get();
    return nullptr;
}

// Counts the change gestures of one parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter(juce::AudioProcessorParameter& watched) : parameter(watched)
    {
        parameter.addListener(this);
    }
    ~GestureCounter() override { parameter.removeListener(this); }

    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int begins = 0;
    int ends = 0;
};

} // namespace zolt::test
