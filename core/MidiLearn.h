// MIDI learn: controller numbers mapped to parameters, to the selected band's parameters or to band commands.
// pushControllers runs on the audio thread; everything else on the message thread (save/loadState also on the
// host's state thread).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>

namespace zolt
{

class MidiLearn : public juce::AudioProcessorParameter::Listener
{
public:
    enum class Kind
    {
        parameter = 0,
        activeBand = 1,
        previousBand = 2,
        nextBand = 3,
        deleteBand = 4
    };

    struct Mapping
    {
        Kind kind = Kind::parameter;
        juce::String parameterId; // a full ID for parameter, a band suffix for activeBand, empty for commands

        bool operator==(const Mapping&) const = default;
    };

    // Bound by the processor for one call of process; not kept.
    struct Callbacks
    {
        std::function<int()> selectedBand; // 0..23, or -1 when none is selected
        std::function<void(int)> stepBand; // -1 previous used band, +1 next used band
        std::function<void()> deleteSelectedBand;
    };

    // Listens to every parameter of the processor, whose list is searched by ID and indexed by gesture.
    explicit MidiLearn(juce::AudioProcessor& processor);
    ~MidiLearn() override;

    // Audio thread: drops the block's control changes into the ring (no lock, no allocation).
    void pushControllers(const juce::MidiBuffer& midi) noexcept;

    // Message thread, every timer tick: drains the ring, then learns or applies.
    void process(const Callbacks& callbacks);

    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;

    void setLearning(bool on);
    void learnCommand(Kind kind);
    void forget(int controller);
    void clearAll();
    bool isLearning() const noexcept { return learning.load(std::memory_order_relaxed); }
    bool isCommandPending() const noexcept { return pendingCommand; }
    // What the next controller will be assigned to while learning: the command, while one is pending, else the
    // parameter (its index in the processor's list) touched since learning was armed, -1 for none. Message thread.
    Kind pendingCommandKind() const noexcept { return pendingKind; }
    int touchedParameterIndex() const noexcept { return touchedParameter.load(); }

    // A copy of the assignments, ordered by controller number.
    std::map<int, Mapping> getMappings() const;

    juce::String targetName(const Mapping& mapping) const;

    juce::ValueTree saveState() const;
    void loadState(const juce::ValueTree& tree);
    // A stored "MIDI" element as a tree holding only the children loadState keeps (the last one for each
    // controller number), with their attributes; whatever else it holds is never made into a tree.
    static juce::ValueTree storedMapTree(juce::XmlElement& xml);

    juce::File settingsFile() const;
    bool saveDefaults() const;
    bool loadDefaults();

    static const char* kindName(Kind kind) noexcept;
    static Kind kindFromName(const juce::String& name) noexcept;

    // When not empty, the full path of the settings file to use in place of the one in the data folder.
    juce::String settingsPathOverride;

private:
    static constexpr int ringSize = 512;
    static constexpr int numControllers = 128;

    void apply(int controller, int value, bool roseThroughMiddle, const Callbacks& callbacks);
    juce::RangedAudioParameter* findParameter(const juce::String& id) const;

    juce::AudioProcessor& processor;

    // Single producer (audio thread) and single consumer (message thread): entries are stored before
    // writePos is published with release order; readPos is published the same way by the consumer.
    std::array<int, ringSize> ring{};
    std::atomic<int> writePos{0};
    std::atomic<int> readPos{0};

    // The host may ask for the state on its own thread while the timer or the menu uses the map.
    // Held only around map accesses, never while parameters or callbacks are called.
    juce::CriticalSection mappingsLock;
    std::map<int, Mapping> mappings;

    std::array<int, numControllers> lastValue{};
    std::atomic<bool> learning{false};
    std::atomic<int> touchedParameter{-1};
    std::atomic<bool> applying{false};
    bool pendingCommand = false;
    Kind pendingKind = Kind::parameter;
    juce::String pendingId;

    JUCE_DECLARE_NON_COPYABLE(MidiLearn)
};

} // namespace zolt
