#pragma once

#include <string>

#include <sigc++/functors/mem_fun.h>
#include <sigc++/signal.h>
#include <sigc++/trackable.h>

#include "Base.h"

class Engine;

// Everything that hangs on the engine and receives its signals. A component
// registers itself with its engine under its name for its whole lifetime;
// being trackable, it is disconnected from every signal when destroyed.
class Component : public Base, public sigc::trackable
{
public:
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    Engine& getEngine() const { return engine; }
    const std::string& getName() const { return name; }

protected:
    Component(Engine& engine, const std::string& name);
    ~Component() override;

    // Connects one of this component's member functions to an engine signal:
    //     connectEngineSignal(engine.tick, &Input::onUpdate);
    // Slots of one signal run in the order in which they were connected.
    template <class Receiver, class... Args>
    void connectEngineSignal(sigc::signal<void(Args...)>& signal, void (Receiver::*handler)(Args...))
    {
        signal.connect(sigc::mem_fun(*static_cast<Receiver*>(this), handler));
    }

private:
    Engine& engine;
    const std::string name;
};
