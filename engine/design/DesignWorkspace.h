// Scratch memory for the largest stages of a full design (the minimax of a cascade whose zeros all lie at DC: its
// points and its linear program), made once by a caller that designs on a thread whose stack may be small (the audio
// thread, which designs in full offline and on a first update; the design worker) and handed down to the design, so
// that the design itself stays pure, allocates nothing and needs little stack. A design writes it: one per thread
// that designs. Without one, a design keeps that scratch on its own stack.
#pragma once

#include <memory>

// Keeps a function's frame (a stage's scratch on the stack, where no workspace was given) out of its callers' frames.
#if defined(_MSC_VER)
#define ZOLT_NOINLINE __declspec(noinline)
#else
#define ZOLT_NOINLINE __attribute__((noinline))
#endif

namespace zolt
{

struct DesignWorkspace;

struct DesignWorkspaceDeleter
{
    void operator()(DesignWorkspace* workspace) const noexcept;
};

using DesignWorkspacePtr = std::unique_ptr<DesignWorkspace, DesignWorkspaceDeleter>;

// Allocates: for construction and prepare, never the audio thread.
DesignWorkspacePtr makeDesignWorkspace();

} // namespace zolt
