/*
 * Binds Obj_Projectile as the class "Projectile", with subType and owner read-only and timeToLive
 * writable after a finite check.
 */
#include "Bindings.h"

#include "ApiSupport.h"
#include "GameObject.h"
#include "Obj_Projectile.h"
#include "ObjectRefHolder.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

luabind::object getOwner(const Obj_Projectile& projectile, lua_State* state)
{
    // The owner leaves through objectValue, the same path as Level.getObject and Object.target,
    // not through luabind's own pointer conversion.
    return objectValue(state, projectile.getOwner());
}

void setTimeToLive(Obj_Projectile& projectile, double seconds)
{
    projectile.setTimeToLive(finite(seconds, "timeToLive"));
}

} // namespace

luabind::scope bindProjectile()
{
    using luabind::bases;
    using luabind::class_;
    return class_<Obj_Projectile, bases<GameObject>>("Projectile")
        .property("subType", &Obj_Projectile::getSubType)
        .property("owner", &getOwner)
        .property("timeToLive", &Obj_Projectile::getTimeToLive, &setTimeToLive);
}

} // namespace ScriptApi
