// A plain VST3 host for the checks JUCE's hosting hides: it loads ZOLT.vst3's module itself, owns the component
// handler, and calls IAudioProcessor::process with its own buffers and parameter queues, which hand out
// preallocated storage only, so that everything the processing thread allocates belongs to the plug-in.
#pragma once

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <public.sdk/source/common/memorystream.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace host
{

// Interfaces whose lifetime the test owns: reference counting is a no-op.
template <typename Interface> class StaticObject : public Interface
{
public:
    // Answers only for Interface's own iid and FUnknown; any other request gets a null pointer and
    // kNoInterface.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Interface::iid) ||
            Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid))
        {
            *obj = static_cast<Interface*>(this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // addRef and release always return 1 and never delete, so each such object must outlive every
    // use the plug-in makes of it.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

// One parameter's points for one block; room for a fixed number of points.
class ParameterQueue : public StaticObject<Steinberg::Vst::IParamValueQueue>
{
public:
    Steinberg::Vst::ParamID id = 0;
    // Holds at most four points per parameter per block.
    std::array<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>, 4> points{};
    Steinberg::int32 count = 0;

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return count; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& offset,
                                           Steinberg::Vst::ParamValue& value) override
    {
        // An out-of-range index leaves offset and value untouched and returns kResultFalse.
        if (index < 0 || index >= count)
            return Steinberg::kResultFalse;
        offset = points[static_cast<std::size_t>(index)].first;
        value = points[static_cast<std::size_t>(index)].second;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 offset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override
    {
        // A fifth point is refused with kResultFalse, and index is left unchanged.
        if (count >= static_cast<Steinberg::int32>(points.size()))
            return Steinberg::kResultFalse;
        index = count;
        // Points are kept in the order they were added; they are not sorted by offset.
        points[static_cast<std::size_t>(count++)] = {offset, value};
        return Steinberg::kResultOk;
    }
};

class ParameterChanges : public StaticObject<Steinberg::Vst::IParameterChanges>
{
public:
    // Only the count of queues in use is reset; a queue's id and count are reset when it is handed
    // out again, so stale points never show.
    void clear() noexcept { used = 0; }

    // Adds a point at offset; false when the fixed room is used up.
    bool add(Steinberg::Vst::ParamID id, Steinberg::int32 offset, double value) noexcept
    {
        // Appends to the queue already holding id if there is one, and otherwise takes the next
        // free queue. Returns false when all 64 queues are used or the chosen queue already holds
        // four points.
        Steinberg::int32 index = 0;
        for (Steinberg::int32 i = 0; i < used; ++i)
            if (queues[static_cast<std::size_t>(i)].id == id)
                return queues[static_cast<std::size_t>(i)].addPoint(offset, value, index) == Steinberg::kResultOk;
        if (used >= static_cast<Steinberg::int32>(queues.size()))
            return false;
        auto& queue = queues[static_cast<std::size_t>(used++)];
        queue.id = id;
        queue.count = 0;
        return queue.addPoint(offset, value, index) == Steinberg::kResultOk;
    }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return used; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override
    {
        // Any index outside 0..used-1 yields null.
        return index >= 0 && index < used ? &queues[static_cast<std::size_t>(index)] : nullptr;
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override
    {
        // The plug-in gets back an existing queue for the same id with its points kept; only a
        // newly taken queue starts empty.
        for (Steinberg::int32 i = 0; i < used; ++i)
            if (queues[static_cast<std::size_t>(i)].id == id)
            {
                index = i;
                return &queues[static_cast<std::size_t>(i)];
            }
        if (used >= static_cast<Steinberg::int32>(queues.size()))
            return nullptr;
        index = used;
        auto& queue = queues[static_cast<std::size_t>(used++)];
        queue.id = id;
        queue.count = 0;
        return &queue;
    }

private:
    // Fixed storage, so adding queues and points never allocates.
    std::array<ParameterQueue, 64> queues{};
    Steinberg::int32 used = 0;
};

// The host's side of the controller: what the test installs as IComponentHandler.
class ComponentHandler : public StaticObject<Steinberg::Vst::IComponentHandler>
{
public:
    // Called on whichever thread the plug-in calls restartComponent from, before restarts is
    // incremented.
    std::function<void(Steinberg::int32)> onRestart;
    std::atomic<int> restarts{0};

    // Edits are accepted and otherwise ignored.
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override
    {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override
    {
        if (onRestart)
            onRestart(flags);
        ++restarts;
        return Steinberg::kResultOk;
    }
};

// ZOLT.vst3's component and controller, connected, with a stereo main bus and a stereo side chain.
class RawPlugin
{
public:
    RawPlugin()
    {
        // The library path inside the bundle is built from ZOLT_VST3_PATH.
        const std::string path = std::string(ZOLT_VST3_PATH) + "/Contents/x86_64-linux/ZOLT.so";
        // RTLD_LOCAL keeps the plug-in's symbols out of the global namespace. Every later failure
        // returns early with ready still false, and the destructor undoes only the steps that
        // succeeded.
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            return;
        using Entry = bool (*)(void*);
        using GetFactory = Steinberg::IPluginFactory* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(module, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory>(dlsym(module, "GetPluginFactory"));
        // ModuleEntry receives the dlopen handle, and entered is set only when it succeeds, so
        // ModuleExit is called only in that case.
        if (entry == nullptr || getFactory == nullptr || !entry(module))
            return;
        entered = true;
        factory = getFactory();
        if (factory == nullptr)
            return;

        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo info{};
            if (factory->getClassInfo(i, &info) == Steinberg::kResultOk &&
                std::strcmp(info.category, kVstAudioEffectClass) == 0)
            {
                factory->createInstance(info.cid, Steinberg::Vst::IComponent::iid,
                                        reinterpret_cast<void**>(&component));
                break;
            }
        }
        if (component == nullptr || component->initialize(&application) != Steinberg::kResultOk)
            return;

        Steinberg::TUID controllerId{};
        // The controller comes from the component's controller class id and is initialised with
        // the same host application.
        if (component->getControllerClassId(controllerId) != Steinberg::kResultOk ||
            factory->createInstance(controllerId, Steinberg::Vst::IEditController::iid,
                                    reinterpret_cast<void**>(&controller)) != Steinberg::kResultOk ||
            controller->initialize(&application) != Steinberg::kResultOk)
            return;

        // Both directions are connected, and only when both sides offer IConnectionPoint.
        component->queryInterface(Steinberg::Vst::IConnectionPoint::iid, reinterpret_cast<void**>(&componentPoint));
        controller->queryInterface(Steinberg::Vst::IConnectionPoint::iid, reinterpret_cast<void**>(&controllerPoint));
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect(controllerPoint);
            controllerPoint->connect(componentPoint);
        }
        // Installing the handler lets the controller's restartComponent calls reach onRestart.
        controller->setComponentHandler(&handler);
        // queryInterface adds a reference, which the destructor releases.
        component->queryInterface(Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
        ready = processor != nullptr;
    }

    ~RawPlugin()
    {
        // Teardown runs in reverse: stop, detach the handler, disconnect, release the queried
        // interfaces, terminate controller then component, release the factory, call ModuleExit,
        // and dlclose last, since the code of every object lives in the library.
        stop();
        if (controller != nullptr)
            controller->setComponentHandler(nullptr);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect(controllerPoint);
            controllerPoint->disconnect(componentPoint);
        }
        // These three came from queryInterface, so each holds one reference of its own.
        for (Steinberg::FUnknown* object :
             std::initializer_list<Steinberg::FUnknown*>{processor, componentPoint, controllerPoint})
            if (object != nullptr)
                object->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
        if (entered)
            if (auto exit = reinterpret_cast<bool (*)()>(dlsym(module, "ModuleExit")))
                exit();
        if (module != nullptr)
            dlclose(module);
    }

    // Not copyable, since a copy would release every interface and dlclose the module a second
    // time.
    RawPlugin(const RawPlugin&) = delete;
    RawPlugin& operator=(const RawPlugin&) = delete;

    bool isReady() const noexcept { return ready; }

    // Requires isReady(). Only the main buses are activated, so the side chain keeps the plug-in's
    // default state. Buffers are sized here so that process itself allocates nothing.
    bool start(double rate, int maxBlock)
    {
        sampleRate = rate;
        blockSize = maxBlock;
        // The fields are, in order: mode, sample size, maximum block size and sample rate.
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, maxBlock, rate};
        if (processor->setupProcessing(setup) != Steinberg::kResultOk)
            return false;
        component->activateBus(Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 0, true);
        component->activateBus(Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, true);
        // Six channels of maxBlock zeros; numSamples passed to process must not exceed maxBlock.
        for (auto& channel : storage)
            channel.assign(static_cast<std::size_t>(maxBlock), 0.0f);
        if (component->setActive(true) != Steinberg::kResultOk)
            return false;
        active = true;
        // The result of setProcessing is not checked.
        processor->setProcessing(true);
        processing = true;
        return true;
    }

    // Cleared flags make a second call do nothing, and the destructor relies on that.
    void stop()
    {
        if (processing)
            processor->setProcessing(false);
        processing = false;
        if (active)
            component->setActive(false);
        active = false;
    }

    // One block: input channels 0-1 main, 2-3 side chain; output in channels 4-5. Allocates nothing itself.
    Steinberg::tresult process(int numSamples)
    {
        // Pointers are refreshed on every call, so they always point into the current storage.
        for (std::size_t c = 0; c < storage.size(); ++c)
            pointers[c] = storage[c].data();
        inputs[0].numChannels = 2;
        inputs[0].channelBuffers32 = pointers.data();
        inputs[0].silenceFlags = 0;
        inputs[1].numChannels = 2;
        inputs[1].channelBuffers32 = pointers.data() + 2;
        inputs[1].silenceFlags = 0;
        outputs[0].numChannels = 2;
        // Outputs live in channels separate from the inputs, so the plug-in never processes in
        // place.
        outputs[0].channelBuffers32 = pointers.data() + 4;
        outputs[0].silenceFlags = 0;

        // The context reports playing at 120 BPM; its position starts at 0 and advances by
        // numSamples after each block.
        context.state = Steinberg::Vst::ProcessContext::kPlaying | Steinberg::Vst::ProcessContext::kTempoValid;
        context.sampleRate = sampleRate;
        context.tempo = 120.0;

        Steinberg::Vst::ProcessData data;
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = 2;
        data.numOutputs = 1;
        data.inputs = inputs.data();
        data.outputs = outputs.data();
        // Points added to changes before the call apply to this block only, because changes is
        // cleared afterwards.
        data.inputParameterChanges = &changes;
        data.outputParameterChanges = &outputChanges;
        data.processContext = &context;
        // Cleared before the call so that outputChanges holds only this block's changes from the
        // plug-in.
        outputChanges.clear();
        const auto result = processor->process(data);
        context.projectTimeSamples += numSamples;
        changes.clear();
        return result;
    }

    // Input channels 0 and 1 are the main bus and 2 and 3 the side chain; output channels 0 and 1
    // map to storage 4 and 5.
    float* input(int channel) noexcept { return storage[static_cast<std::size_t>(channel)].data(); }
    const float* output(int channel) const noexcept { return storage[static_cast<std::size_t>(4 + channel)].data(); }

    // The component's state, as a host saves it.
    bool saveState(Steinberg::MemoryStream& stream) { return component->getState(&stream) == Steinberg::kResultOk; }

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    ComponentHandler handler;
    ParameterChanges changes;

private:
    void* module = nullptr;
    bool entered = false;
    bool ready = false;
    bool active = false;
    bool processing = false;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    Steinberg::Vst::HostApplication application;
    ParameterChanges outputChanges;
    // Zero-initialised, so projectTimeSamples starts at 0.
    Steinberg::Vst::ProcessContext context{};
    std::array<std::vector<float>, 6> storage;
    std::array<float*, 6> pointers{};
    std::array<Steinberg::Vst::AudioBusBuffers, 2> inputs{};
    std::array<Steinberg::Vst::AudioBusBuffers, 1> outputs{};
    // These defaults hold until start records the real rate and block size.
    double sampleRate = 48000.0;
    int blockSize = 512;
};

} // namespace host
