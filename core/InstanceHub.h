// The process-wide registry of plug-in instances: ids, lookup and change notifications.
// Entries and ids are guarded by a lock (any thread); listeners are added, removed and called on the message thread.
#pragma once

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

class ZOLTAudioProcessor;

namespace zolt
{

class InstanceHub
{
public:
    struct Entry
    {
        int id = 0;
        ZOLTAudioProcessor* processor = nullptr;
    };

    struct Listener
    {
        virtual ~Listener() = default;
        // The set of instances, or the name of one of them, changed.
        virtual void instancesChanged() {}
        // The instance with this id has left the registry; its processor is being destroyed.
        virtual void instanceRemoved(int /*id*/) {}
    };

    InstanceHub() = default;

    // The hub every live instance shares; a new one when none is alive.
    static std::shared_ptr<InstanceHub> getShared();

    int nextId();
    void add(int id, ZOLTAudioProcessor* processor);
    void remove(const ZOLTAudioProcessor* processor);
    ZOLTAudioProcessor* find(int id) const;
    std::vector<ZOLTAudioProcessor*> getInstances() const;

    // Tells every listener instancesChanged. Message thread only: callers on other threads hand the
    // call over to the message thread first (the processor does so through its asynchronous update).
    void notifyChanged();

    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    // How many listeners are registered, so that an owner's departure can be checked.
    int getNumListeners() const noexcept { return listeners.size(); }

private:
    juce::CriticalSection lock;
    std::vector<Entry> entries;             // guarded by lock
    int idCounter = 1;                      // guarded by lock
    juce::ListenerList<Listener> listeners; // message thread only

    JUCE_DECLARE_NON_COPYABLE(InstanceHub)
};

} // namespace zolt
