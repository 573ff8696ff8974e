/*
 * Keeps the process-wide list of plug-in instances. getShared hands every caller the same hub
 * while one is alive. nextId gives out increasing ids, and add and remove keep a list of id and
 * processor pairs that find and getInstances read under the lock. Listeners hear about each change
 * only after the lock is released, so no listener callback runs while the lock is held.
 */
#include "core/InstanceHub.h"

#include <algorithm>

namespace zolt
{

std::shared_ptr<InstanceHub> InstanceHub::getShared()
{
    // Only a weak reference is kept, so the hub dies with its last instance and a later
    // first instance starts again at id 1.
    struct Shared
    {
        juce::SpinLock lock;
        std::weak_ptr<InstanceHub> hub;
    };
    static Shared shared;

    // The spin lock makes the check and the creation one step, so two instances starting at once
    // on different threads cannot each make their own hub.
    const juce::SpinLock::ScopedLockType sl(shared.lock);
    auto hub = shared.hub.lock();
    if (hub == nullptr)
    {
        hub = std::make_shared<InstanceHub>();
        shared.hub = hub;
    }
    return hub;
}

int InstanceHub::nextId()
{
    const juce::ScopedLock sl(lock);
    // Post-increment: the first call returns 1 and the next returns 2, and the counter only moves
    // forward while this hub lives.
    return idCounter++;
}

void InstanceHub::add(int id, ZOLTAudioProcessor* processor)
{
    {
        const juce::ScopedLock sl(lock);
        entries.push_back({id, processor});
    }
    // Called outside the locked scope, so listeners that read the registry already see the new
    // entry.
    listeners.call([](Listener& l) { l.instancesChanged(); });
}

void InstanceHub::remove(const ZOLTAudioProcessor* processor)
{
    int id = 0;
    {
        const juce::ScopedLock sl(lock);
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [processor](const Entry& e) { return e.processor == processor; });
        // A processor that was never added, or was already removed, is ignored and no listener is
        // told.
        if (it == entries.end())
            return;
        id = it->id;
        entries.erase(it);
    }
    // Every listener lets go of the instance before anyone rebuilds from the new set.
    listeners.call([id](Listener& l) { l.instanceRemoved(id); });
    listeners.call([](Listener& l) { l.instancesChanged(); });
}

ZOLTAudioProcessor* InstanceHub::find(int id) const
{
    const juce::ScopedLock sl(lock);
    // Linear search; an id that was never added or is already removed gives nullptr.
    for (const auto& e : entries)
        if (e.id == id)
            return e.processor;
    return nullptr;
}

std::vector<ZOLTAudioProcessor*> InstanceHub::getInstances() const
{
    const juce::ScopedLock sl(lock);
    std::vector<ZOLTAudioProcessor*> result;
    result.reserve(entries.size());
    for (const auto& e : entries)
        result.push_back(e.processor);
    return result;
}

void InstanceHub::notifyChanged()
{
    listeners.call([](Listener& l) { l.instancesChanged(); });
}

void InstanceHub::addListener(Listener* listener)
{
    listeners.add(listener);
}

void InstanceHub::removeListener(Listener* listener)
{
    listeners.remove(listener);
}

} // namespace zolt
