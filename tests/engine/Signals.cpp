/*
 * Tests the engine's tick signal. Slots run in the order they were connected, and a destroyed
 * Receiver is no longer called. When receivers are destroyed, connected or disconnected in the
 * middle of an emission, the change takes effect as each test's record shows. Each Receiver
 * appends its name to a shared record on every tick and may run one action from inside its slot,
 * which is how the tests change connections mid-emission.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Component.h"
#include "Engine.h"

namespace {

// A component that notes each tick it receives and can run one action
// while it is being called.
class Receiver : public Component
{
public:
    Receiver(Engine& engine, const std::string& name, std::vector<std::string>& record)
        : Component(engine, name), record(record)
    {
        // Connected at construction, so a Receiver's place among the slots follows the order in
        // which receivers were built. The tests expect this connection to end when the Receiver is
        // destroyed.
        connectEngineSignal(engine.tick, &Receiver::onTick);
    }

    void onTick()
    {
        record.push_back(getName());
        // The action runs after the name is recorded, so a Receiver that destroys itself here has
        // already been counted for this emission. Nothing of the object is touched after the
        // action returns.
        if (action) action();
    }

    std::function<void()> action;

private:
    // A reference to the fixture's vector, so the vector must outlive every Receiver. Receivers
    // are locals of the test bodies, and the fixture is destroyed after them.
    std::vector<std::string>& record;
};

class SignalsTest : public testing::Test
{
protected:
    Engine engine;
    std::vector<std::string> record;
};

} // namespace

TEST_F(SignalsTest, SlotsRunInConnectionOrder)
{
    Receiver first(engine, "first", record);
    engine.tick.connect([this] { record.push_back("lambda"); });
    Receiver second(engine, "second", record);
    engine.tick.emit();
    EXPECT_EQ(record, (std::vector<std::string>{"first", "lambda", "second"}));
}

TEST_F(SignalsTest, ADestroyedReceiverIsDisconnected)
{
    auto gone = std::make_unique<Receiver>(engine, "gone", record);
    Receiver kept(engine, "kept", record);
    gone.reset();
    engine.tick.emit();
    EXPECT_EQ(record, (std::vector<std::string>{"kept"}));
}

TEST_F(SignalsTest, AReceiverDestroyedDuringAnEmissionIsNotCalledAgain)
{
    Receiver first(engine, "first", record);
    auto victim = std::make_unique<Receiver>(engine, "victim", record);
    Receiver last(engine, "last", record);
    // Resets the unique_ptr from within first's slot, before victim's turn in the same emission,
    // so victim never appears in the record.
    first.action = [&] { victim.reset(); };
    engine.tick.emit();
    engine.tick.emit();
    EXPECT_EQ(record, (std::vector<std::string>{"first", "last", "first", "last"}));
}

TEST_F(SignalsTest, AReceiverMayDestroyItselfInItsOwnSlot)
{
    auto self = std::make_unique<Receiver>(engine, "self", record);
    Receiver last(engine, "last", record);
    self->action = [&] { self.reset(); };
    engine.tick.emit();
    engine.tick.emit();
    // self appears once: its own slot ran, and by the second emission it was gone.
    EXPECT_EQ(record, (std::vector<std::string>{"self", "last", "last"}));
}

TEST_F(SignalsTest, ASlotConnectedDuringAnEmissionRunsFromTheNextOne)
{
    Receiver first(engine, "first", record);
    std::unique_ptr<Receiver> added;
    first.action = [&] {
        if (!added) added = std::make_unique<Receiver>(engine, "added", record);
    };
    engine.tick.emit();
    engine.tick.emit();
    // added is built during the first emission yet is absent from it.
    EXPECT_EQ(record, (std::vector<std::string>{"first", "first", "added"}));
}

TEST_F(SignalsTest, ASlotDisconnectedDuringAnEmissionIsSkipped)
{
    Receiver first(engine, "first", record);
    // The connection object is kept so that first's action can cut this slot later.
    sigc::connection later = engine.tick.connect([this] { record.push_back("later"); });
    first.action = [&] { later.disconnect(); };
    engine.tick.emit();
    engine.tick.emit();
    EXPECT_EQ(record, (std::vector<std::string>{"first", "first"}));
}
