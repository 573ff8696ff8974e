// The design workspace made and freed where its parts are known (the stages' scratch, digitise/Workspace.h).
#include "engine/design/digitise/Workspace.h"

namespace zolt
{

void DesignWorkspaceDeleter::operator()(DesignWorkspace* workspace) const noexcept
{
    delete workspace;
}

DesignWorkspacePtr makeDesignWorkspace()
{
    return DesignWorkspacePtr(new DesignWorkspace);
}

} // namespace zolt
