// The text box for typing a band's frequency, gain or Q over its point. Message thread.
#include "ui/display/EqDisplay.h"

namespace zolt
{

EqDisplay::FieldEditor::FieldEditor() = default;
EqDisplay::FieldEditor::~FieldEditor() = default;

bool EqDisplay::FieldEditor::keyPressed(const juce::KeyPress& key)
{
    return juce::TextEditor::keyPressed(key);
}

void EqDisplay::openEditor(int, int) {}
void EqDisplay::commitEditor(bool) {}

} // namespace zolt
