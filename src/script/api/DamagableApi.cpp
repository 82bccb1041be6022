/*
 * Exposes the Damagable base to scripts as the class "Damagable": health, maxHealth and invincible
 * each read and write straight through the object's own getter and setter, with no check in
 * between.
 */
#include "Bindings.h"

#include "Damagable.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

luabind::scope bindDamagable()
{
    using luabind::class_;
    return class_<Damagable>("Damagable")
        .property("health", &Damagable::getHealth, &Damagable::setHealth)
        .property("maxHealth", &Damagable::getMaxHealth, &Damagable::setMaxHealth)
        .property("invincible", &Damagable::isInvincible, &Damagable::setInvincible);
}

} // namespace ScriptApi
