#pragma once
// The persistent root: the start scene holds one DontDestroy with isParent set, and every
// process-wide scene object is moved under it.
#include "engine/core/Component.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"

namespace kest {

class DontDestroy : public engine::Behaviour {
public:
    bool isParent = false;
    // The persistent root's transform (none until a DontDestroy with isParent starts).
    static engine::Ref<engine::Transform> ParentRoot;

    // Re-parents obj under ParentRoot. Without a persistent root the object is kept alive
    // across scene changes on its own.
    static void NotDestroy(engine::GameObject* obj);

protected:
    void Start() override;
};

KEST_TYPE(DontDestroy, (engine::Behaviour), (isParent))

} // namespace kest
