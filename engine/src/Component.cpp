#include "Component.h"

#include "Engine.h"

Component::Component(Engine& engine, const std::string& name) : engine(engine), name(name)
{
    // A refused duplicate name is reported by the engine; the component
    // lives on unregistered.
    engine.registerComponent(name, this);
}

Component::~Component()
{
    // Only the registered owner of the name may take it away: a duplicate
    // that was refused must not unregister the original.
    if (engine.getComponentByName(name) == this) engine.unregisterComponent(name);
}
