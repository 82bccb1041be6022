#pragma once

#include <list>
#include <set>
#include <string>

#include "Component.h"
#include "ParameterMap.h"
#include "ResourceHandle.h"

class Logger;
class Resource;

// A component that owns the resources of one kind. Resources whose last
// handle went away are collected once per tick, so a resource dropped and
// taken again within one tick survives, and nothing is ever freed in the
// middle of a frame.
class ResourceManager : public Component
{
public:
    ~ResourceManager() override;

    // A handle holding one reference for the caller; an empty handle when the
    // load failed.
    virtual ResourceHandle get(const std::string& filename, bool unique = false,
                               const ParameterMap& options = ParameterMap()) = 0;
    virtual void destroyResource(Resource* resource) = 0;
    virtual std::list<Resource*> getResources() const = 0;

    // Marks a resource whose count reached 0 for the next collection.
    void hintGC(Resource* resource);
    // Frees every marked resource that is still unreferenced.
    void runGC();

protected:
    ResourceManager(Engine& engine, const std::string& name);

    // The engine's logger, for the templates that cannot see the engine.
    Logger& getLogger() const;

    // Takes a resource that is being destroyed out of the next collection.
    void forgetCandidate(Resource* resource);

private:
    void onUpdate();

    std::set<Resource*> candidates;
};
