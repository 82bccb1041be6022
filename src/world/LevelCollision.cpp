/*
 * Finds each tick's collisions between the level's geometries, gathers their contacts per pair of
 * objects, then runs the objects' collision hooks; it also keeps the material-pair table and casts
 * rays. detectCollisions empties last tick's contact joints and table, pairs the moving space
 * either with ODE's own pass or with a sweep-and-prune past a size bound, and then queries the
 * fixed geometry around each moving geometry. Every candidate pair goes through collide, which
 * makes contact joints and stores contacts oriented toward the entry's first object in the
 * ContactTable. processContacts then calls the hooks in the id-rank order that rankObject keeps.
 * Material pairs registered by name are folded by buildPairTable into a square table indexed by
 * material keys.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>

#include "CollisionBounds.h"
#include "EmitterKinds.h"
#include "Engine.h"
#include "GameContext.h"
#include "GameObject.h"
#include "LevelInternals.h"
#include "Logger.h"
#include "ParticleSystem.h"
#include "Physics.h"
#include "SimpleEmitter.h"
#include "SoundManager.h"
#include "StaticGeometry.h"

namespace {

// The most contacts dCollide may fill for one geometry pair, and the room reserved up front in
// each table entry's contact and joint vectors.
constexpr int maxContactsPerPair = 16;
// Bounds the contacts one castRay gathers over all the geometries it meets together.
constexpr int maxRayContacts = 256;

// The two addresses are mixed unevenly (x is multiplied and shifted, y is only added), so (a, b)
// and (b, a) hash apart; find is always called with the pair in one fixed order.
std::size_t hashPair(const GameObject* a, const GameObject* b)
{
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    return static_cast<std::size_t>((x * 0x9E3779B97F4A7C15ull) ^ (y + 0x632BE59BD9B4E019ull + (x << 6)));
}

// A geometry whose object is dead counts as having no object, so that object gets no hook, and the
// collision filters and material lookup see null for it.
GameObject* objectOf(dGeomID geom)
{
    auto* object = static_cast<GameObject*>(dGeomGetData(geom));
    return object && !object->isDead() ? object : nullptr;
}

} // namespace

// Only the first `used` entries can hold data. clear() keeps each vector's capacity, so the
// reserved room survives from tick to tick. Filling slots with -1 empties the index but keeps its
// size.
void Level::ContactTable::clear()
{
    for (std::size_t i = 0; i < used; ++i) {
        entries[i].contacts.clear();
        entries[i].joints.clear();
    }
    used = 0;
    std::fill(slots.begin(), slots.end(), -1);
}

Level::ContactTable::Entry& Level::ContactTable::find(GameObject* a, GameObject* b)
{
    // Rebuilds the index when it would pass half full. For example, with 64 slots and used 32, 2 *
    // 33 = 66 > 64: size doubles from 64 while it is below 4 * 33 = 132, giving 128. On the first
    // call slots is empty, so it gets 64.
    if (slots.size() < 2 * (used + 1)) {
        std::size_t size = 64;
        while (size < 4 * (used + 1))
            size *= 2;
        // assign discards every old slot, so each live entry is inserted again by linear probing
        // under the new mask.
        slots.assign(size, -1);
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = 0; i < used; ++i) {
            std::size_t s = hashPair(entries[i].first, entries[i].second) & mask;
            while (slots[s] >= 0)
                s = (s + 1) & mask;
            slots[s] = static_cast<int>(i);
        }
    }
    // The slot count stays a power of two.
    const std::size_t mask = slots.size() - 1;
    // Linear probing. The load stays at most half, so an empty slot always ends the loop. That
    // slot is where a new pair goes.
    std::size_t s = hashPair(a, b) & mask;
    while (slots[s] >= 0) {
        Entry& entry = entries[slots[s]];
        if (entry.first == a && entry.second == b) return entry;
        s = (s + 1) & mask;
    }
    // Growing entries moves them, so a reference that an earlier find returned does not outlive
    // this resize.
    if (used == entries.size()) {
        // Entries are reused by other pairs every tick. The pool doubles, and
        // each entry has room for a full call of contacts from the start, so
        // a level whose piles slowly gather more touching pairs allocates a
        // few times in all, not on every new pair or every longer contact list.
        entries.resize(std::max<std::size_t>(64, 2 * entries.size()));
        for (std::size_t i = used; i < entries.size(); ++i) {
            entries[i].contacts.reserve(maxContactsPerPair);
            entries[i].joints.reserve(maxContactsPerPair);
        }
    }
    // A reused entry still holds last tick's info, so info is reset here. Its vectors were emptied
    // by clear.
    Entry& entry = entries[used];
    entry.first = a;
    entry.second = b;
    entry.info = ContactInfo();
    slots[s] = static_cast<int>(used++);
    return entry;
}

// Turns ODE's C callback into a member call. data is the Level that detectCollisions passes to
// dSpaceCollide.
void Level::nearCallback(void* data, dGeomID g1, dGeomID g2)
{
    static_cast<Level*>(data)->collide(g1, g2);
}

void Level::detectCollisions()
{
    // Emptying the group destroys last tick's contact joints, which the table's joint vectors
    // still name, so the table is cleared right after.
    dJointGroupEmpty(contactGroup);
    contacts->clear();
    collisionWork = CollisionWork();
    linkedBodies.clear();
    // Collects each body that has a non-contact joint linking two bodies. Sorted, the list lets
    // collide run the costlier connected test only for such bodies.
    for (GameObject* object : objects) {
        dBodyID body = object->getBody();
        if (!body) continue;
        for (int i = 0, n = dBodyGetNumJoints(body); i < n; ++i) {
            dJointID joint = dBodyGetJoint(body, i);
            if (dJointGetType(joint) != dJointTypeContact && dJointGetBody(joint, 0) &&
                dJointGetBody(joint, 1)) {
                linkedBodies.push_back(body);
                break;
            }
        }
    }
    std::sort(linkedBodies.begin(), linkedBodies.end());
    const CollisionBounds& bounds = context->limits.collision;
    const int moving = dSpaceGetNumGeoms(space);
    // Up to the bound, ODE pairs the space itself. Past it, a sweep-and-prune is made once and
    // kept, runs with a budget, and a true result marks the tick as cut.
    if (moving <= bounds.spaceGeometries) {
        dSpaceCollide(space, this, &Level::nearCallback);
    } else {
        collisionWork.swept = true;
        if (!crowdPairs) crowdPairs = std::make_unique<SweepAndPrune>();
        if (crowdPairs->collide(space, bounds.sweepBudget, [this](dGeomID g1, dGeomID g2) { collide(g1, g2); }))
            collisionWork.cut = true;
    }
    // Each moving geometry against the fixed ones its box meets; the fixed
    // ones are never paired among themselves.
    const std::size_t share = std::max(bounds.examinedPerGeometry,
                                       bounds.examinedPerTick / static_cast<std::size_t>(std::max(moving, 1)));
    // Each geometry may examine the larger of the per-geometry minimum and an even split of the
    // tick's budget: a budget of 10,000 over 100 moving geometries gives 100 each, unless the
    // minimum is higher.
    for (int i = 0; i < moving; ++i) {
        dGeomID geom = dSpaceGetGeom(space, i);
        // Disabled and zero-sized geometries get no query.
        if (!dGeomIsEnabled(geom) || Physics::isZeroSized(geom)) continue;
        // The min keeps the unsigned subtraction from wrapping once the examined count has reached
        // the budget. At zero, the remaining geometries are not queried at all.
        const std::size_t left =
            bounds.examinedPerTick - std::min(bounds.examinedPerTick, collisionWork.examined);
        if (left == 0) {
            collisionWork.cut = true;
            break;
        }
        dReal box[6];
        dGeomGetAABB(geom, box);
        // The query gets the smaller of this geometry's share and what is left of the tick's
        // budget. A false result marks the tick as cut.
        if (!staticGeometry->queryWithin(box, dGeomGetCategoryBits(geom), dGeomGetCollideBits(geom),
                                         std::min(share, left), collisionWork.examined,
                                         [&](dGeomID fixed) { collide(geom, fixed); }))
            collisionWork.cut = true;
    }
    // firstCut limits the warning to the first cut, not one line per tick the crowd lasts.
    if (collisionWork.cut && admission.firstCut(LevelAdmission::Collisions)) {
        context->logger->warning(filename +
                                     ": zu viele Kollisionen in einem Tick, nicht alle werden berechnet",
                                 __FILE_NAME__, __LINE__);
    }
}

void Level::collide(dGeomID g1, dGeomID g2)
{
    ++pairsTested;
    const CollisionBounds& bounds = context->limits.collision;
    // Once either the pair or the contact budget is spent, every further pair is dropped and the
    // tick is marked as cut.
    if (collisionWork.pairs >= bounds.pairsPerTick || collisionWork.contacts >= bounds.contactsPerTick) {
        collisionWork.cut = true;
        return;
    }
    // The pair is counted before the checks below, so skipped pairs also spend the budget.
    ++collisionWork.pairs;
    dBodyID b1 = dGeomGetBody(g1);
    dBodyID b2 = dGeomGetBody(g2);
    // Two geometries of one body, or two without a body (both null), are never collided.
    if (b1 == b2) return;
    // Any body with such a joint is in linkedBodies, so the binary search rules out most pairs
    // before dAreConnectedExcluding walks b1's joints.
    if (b1 && b2 && std::binary_search(linkedBodies.begin(), linkedBodies.end(), b1) &&
        dAreConnectedExcluding(b1, b2, dJointTypeContact))
        return;

    dContactGeom found[maxContactsPerPair];
    // Past fullContactsPerTick, each further pair gets one contact at most, and the tick counts as
    // cut.
    const int most = collisionWork.contacts < bounds.fullContactsPerTick ? maxContactsPerPair : 1;
    if (most < maxContactsPerPair) collisionWork.cut = true;
    const int n = dCollide(g1, g2, most, found, sizeof(dContactGeom));
    // Boxes that overlap without contact make no entry, so the objects get no hook.
    if (n < 1) return;
    // The contacts are counted before the filters below, so a refused pair still spends the
    // contact budget.
    collisionWork.contacts += static_cast<unsigned>(n);

    GameObject* o1 = objectOf(g1);
    GameObject* o2 = objectOf(g2);
    // Either side may refuse the other. The other may be null for a geometry without object.
    if (o1 && !o1->isCollisionEnabled(o2)) return;
    if (o2 && !o2->isCollisionEnabled(o1)) return;

    const MaterialPair* registered = lookupMaterialPair(o1, o2);
    static const MaterialPair defaultPair;
    // Without a registered pair, the default-constructed MaterialPair gives the joints their
    // surface values.
    const MaterialPair& pair = registered ? *registered : defaultPair;

    // One entry per pair of objects, whichever came first in this call.
    const bool swapped = std::less<GameObject*>()(o2, o1);
    // Entries are keyed with the std::less-smaller pointer first, so a pair met as (o1, o2) or
    // (o2, o1), or through several geometry pairs, fills one entry.
    ContactTable::Entry& entry = swapped ? contacts->find(o2, o1) : contacts->find(o1, o2);
    // Set for each geometry pair; it reads false after a call that made at least one joint.
    entry.info.noJoint = true;

    // Contacts are stored even when no joint is made, so triggers and power-ups still get their
    // hooks while the ship passes through.
    const bool makeJoints = !pair.noJoint && !(o1 && o1->isPassThrough()) && !(o2 && o2->isPassThrough());
    for (int i = 0; i < n; ++i) {
        if (makeJoints) {
            dContact contact{};
            contact.surface.mode = dContactBounce;
            contact.surface.mu = pair.friction;
            contact.surface.bounce = pair.bounce;
            contact.surface.bounce_vel = pair.bounceVelocity;
            contact.geom = found[i];
            dJointID joint = dJointCreateContact(world, contactGroup, &contact);
            // The joint links b1 and b2 in ODE's own g1/g2 order, which matches the unflipped
            // normal; a null body ties that side to the static world.
            dJointAttach(joint, b1, b2);
            entry.joints.push_back(joint);
            entry.info.noJoint = false;
        }
        dContactGeom stored = found[i];
        // ODE's normal points toward g1; stored contacts point toward first.
        if (swapped) {
            for (int k = 0; k < 3; ++k)
                stored.normal[k] = -stored.normal[k];
            std::swap(stored.g1, stored.g2);
        }
        entry.contacts.push_back(stored);
    }
}

void Level::processContacts()
{
    // The hooks run in a fixed order (by the objects' ids), not by where the
    // objects happen to lie in memory, so the same level plays the same way.
    std::vector<ContactTable::Rank>& order = contacts->order;
    order.clear();
    // "No object" ranks 0, the rank that rankObject gives the empty id.
    auto rankOf = [](const GameObject* object) { return object ? object->getIdRank() : 0; };
    for (std::size_t i = 0; i < contacts->used; ++i) {
        const ContactTable::Entry& entry = contacts->entries[i];
        order.push_back({rankOf(entry.first), rankOf(entry.second), i});
    }
    // Pairs are unique, and so are their ranks.
    std::sort(order.begin(), order.end(), [](const ContactTable::Rank& x, const ContactTable::Rank& y) {
        return x.first != y.first ? x.first < y.first : x.second < y.second;
    });

    for (const ContactTable::Rank& rank : order) {
        ContactTable::Entry& entry = contacts->entries[rank.entry];
        // The sums are taken once, before either hook runs, so both sides see the same contacts.
        const GameObject::ContactSums sums = GameObject::sumContacts(entry.contacts);
        // info is rebuilt for each side; noJoint is restored from this copy before each build, so
        // the second side sees the detection result and not what the first build left.
        const bool noJoint = entry.info.noJoint;
        // Both sides of a pair that touched are told, also when the first
        // side's hook has killed one of them: a killed object stays
        // registered (and alive in memory) until its next update, so the
        // second side still runs, and each hook gets the object it touched.
        if (GameObject* self = entry.first) {
            GameObject* other = entry.second;
            entry.info.noJoint = noJoint;
            // The last argument tells buildContactInfo whether it builds for the entry's second
            // object.
            GameObject::buildContactInfo(other, self, entry.info, sums, false);
            // An effect plays only when buildContactInfo found a material pair for the touch.
            if (entry.info.materialPair) GameObject::playCollisionEffect(entry.info, self);
            self->onCollision(other, entry.info);
        }
        if (entry.second) {
            GameObject* other = entry.first;
            entry.info.noJoint = noJoint;
            GameObject::buildContactInfo(other, entry.second, entry.info, sums, true);
            if (entry.info.materialPair) GameObject::playCollisionEffect(entry.info, entry.second);
            entry.second->onCollision(other, entry.info);
        }
    }
}

void Level::rankObject(GameObject* object)
{
    // Ranks leave room between neighbours: an id that sorts between two
    // others takes the middle of theirs, one after all the others the next
    // step. Only when no room is left are all of them numbered again. The
    // empty id shares rank 0 with "no object", as it sorts with it.
    constexpr std::uint64_t step = std::uint64_t(1) << 32;
    const auto at = idMap.find(object->getId());
    // An object whose id is not in idMap keeps its rank.
    if (at == idMap.end()) return;
    if (at->first.empty()) {
        object->setIdRank(0);
        return;
    }
    // The predecessor may be the empty id, whose rank is 0.
    const std::uint64_t before = at == idMap.begin() ? 0 : std::prev(at)->second->getIdRank();
    const auto after = std::next(at);
    // A middle rank needs a gap of at least 2, and a last rank needs room below UINT64_MAX.
    // Failing either, every non-empty id, the new one included, is renumbered k * 2^32 in map
    // order.
    if (after == idMap.end() ? before <= UINT64_MAX - step : after->second->getIdRank() - before >= 2) {
        object->setIdRank(after == idMap.end() ? before + step
                                               : before + (after->second->getIdRank() - before) / 2);
        return;
    }
    std::uint64_t rank = 0;
    for (auto& entry : idMap) {
        if (!entry.first.empty()) rank += step;
        entry.second->setIdRank(entry.first.empty() ? 0 : rank);
    }
}

const MaterialPair* Level::findMaterialPair(const std::string& a, const std::string& b) const
{
    // The key b + "&" + a.
    auto found = materialPairs.find(std::make_pair(std::string_view(b), std::string_view(a)));
    return found == materialPairs.end() ? nullptr : &found->second;
}

const MaterialPair* Level::lookupMaterialPair(const std::string& a, const std::string& b) const
{
    // A name never registered maps to key 0; its row or column then takes only an "All" pair.
    const std::size_t keys = materialNames.size() + 1;
    return pairTable[static_cast<std::size_t>(materialKey(a)) * keys +
                     static_cast<std::size_t>(materialKey(b))];
}

// Objects carry their key, so this needs no string work. A null object uses the key of "Unknown",
// which is 0 when no pair names it.
const MaterialPair* Level::lookupMaterialPair(const GameObject* a, const GameObject* b) const
{
    const std::size_t keys = materialNames.size() + 1;
    const int first = a ? a->getMaterialKey() : unknownMaterialKey;
    const int second = b ? b->getMaterialKey() : unknownMaterialKey;
    return pairTable[static_cast<std::size_t>(first) * keys + static_cast<std::size_t>(second)];
}

// Keys are 1-based positions in materialNames, so 0 stays free for unknown names.
int Level::materialKey(const std::string& name) const
{
    // A handful of names, all from the game's own registrations.
    const auto found = std::find(materialNames.begin(), materialNames.end(), name);
    return found == materialNames.end() ? 0 : static_cast<int>(found - materialNames.begin()) + 1;
}

// Storing both orders lets a pair be found whichever name comes first. Each registration rebuilds
// the whole table.
void Level::registerMaterialPair(const std::string& a, const std::string& b, const MaterialPair& pair)
{
    materialPairs[std::make_pair(a, b)] = pair;
    materialPairs[std::make_pair(b, a)] = pair;
    buildPairTable();
}

void Level::buildPairTable()
{
    // Names get keys in the map's order, each once: the materialKey test skips a name already
    // listed.
    materialNames.clear();
    for (const auto& entry : materialPairs) {
        for (const std::string& name : {entry.first.first, entry.first.second})
            if (materialKey(name) == 0) materialNames.push_back(name);
    }
    const std::size_t keys = materialNames.size() + 1;
    // The pair registered under both names; key 0 names none.
    std::vector<const MaterialPair*> named(keys * keys, nullptr);
    for (const auto& entry : materialPairs) {
        named[static_cast<std::size_t>(materialKey(entry.first.first)) * keys +
              static_cast<std::size_t>(materialKey(entry.first.second))] = &entry.second;
    }
    // The pair of both names, else the second's "All" pair, else the first's
    // (row and column 0 are empty, so without an "All" pair none is found).
    const auto all = static_cast<std::size_t>(materialKey("All"));
    pairTable.assign(keys * keys, nullptr);
    for (std::size_t a = 0; a < keys; ++a) {
        for (std::size_t b = 0; b < keys; ++b) {
            const MaterialPair* pair = named[a * keys + b];
            if (!pair) pair = named[all * keys + b];
            if (!pair) pair = named[a * keys + all];
            pairTable[a * keys + b] = pair;
        }
    }
    // Keys can shift with each rebuild, so this key is looked up again.
    unknownMaterialKey = materialKey("Unknown");
    // Counts rebuilds: a material key taken before one may name another material after it.
    ++materialGeneration;
}

void Level::registerMaterialPairs()
{
    SoundManager& sounds = context->engine->getSoundManager();
    // Settings apply only to a sound that loaded. An empty handle is returned as it is, and the
    // pair keeps it.
    auto sound = [&](const std::string& file) {
        BasicResourceHandle<Sound> handle = sounds.get(file);
        if (handle.get()) {
            handle->setDefaultSoundGroupName("SFX");
            handle->setInstanceCreationInterval(0.25f);
        }
        return handle;
    };

    const SimpleEmitterSettings impactParticles = EmitterKinds::collisionImpact();
    const SimpleEmitterSettings scratchParticles = EmitterKinds::collisionScratch();

    MaterialPair metal;
    metal.impactEffect.minSpeed = 5;
    metal.impactEffect.sound = sound("data\\collision1.ogg");
    metal.impactEffect.volumePerSpeed = 0.02f;
    metal.impactEffect.particles = true;
    metal.impactEffect.particleRatePerSpeed = 5;
    metal.impactEffect.emitterSettings = impactParticles;
    metal.scratchEffect.minSpeed = 5;
    metal.scratchEffect.sound = sound("data\\scratch1.ogg");
    metal.scratchEffect.volumePerSpeed = 0.028571429f;
    metal.scratchEffect.particles = true;
    metal.scratchEffect.particleRatePerSpeed = 2;
    metal.scratchEffect.emitterSettings = scratchParticles;
    registerMaterialPair("Metal", "Player", metal);
    registerMaterialPair("Metal", "Metal", metal);

    // Garage plays like metal but with higher friction.
    MaterialPair garage = metal;
    garage.friction = 50;
    registerMaterialPair("Garage", "Player", garage);
    registerMaterialPair("Garage", "Metal", garage);

    MaterialPair powerUp;
    // No joint: the contacts still reach the hooks, but nothing pushes the objects apart.
    powerUp.noJoint = true;
    registerMaterialPair("PowerUp", "Player", powerUp);

    MaterialPair rubber;
    rubber.bounce = 0.75f;
    rubber.bounceVelocity = 0;
    rubber.friction = 5;
    rubber.impactEffect.minSpeed = 5;
    rubber.impactEffect.sound = sound("data\\collision2.ogg");
    rubber.impactEffect.volumePerSpeed = 0.02f;
    registerMaterialPair("Rubber", "Metal", rubber);
    registerMaterialPair("Rubber", "Rubber", rubber);

    MaterialPair projectile;
    projectile.bounce = 0.8f;
    projectile.bounceVelocity = 0;
    projectile.friction = 0;
    projectile.impactThreshold = 0.15f;
    projectile.impactEffect.minSpeed = 0;
    projectile.scratchEffect.minSpeed = 0;
    // The "All" pairs act as fallbacks in buildPairTable for any material without a pair of its
    // own.
    registerMaterialPair("Projectile", "All", projectile);

    MaterialPair trigger;
    trigger.noJoint = true;
    registerMaterialPair("Trigger", "All", trigger);
}

GameObject* Level::castRay(const Vec2f& origin, const Vec2f& direction, float length, int categoryBits,
                           int collideBits, Vec2f* outPosition, float* outDistance, Vec2f* outNormal)
{
    // A missing space or non-finite input finds nothing.
    if (!space || !std::isfinite(origin.x()) || !std::isfinite(origin.y()) || !std::isfinite(direction.x()) ||
        !std::isfinite(direction.y()))
        return nullptr;

    dGeomID ray;
    // A zero direction becomes a vertical ray of length 2 from z = -1 up through the plane, so it
    // meets whatever covers the origin point.
    if (direction.x() == 0 && direction.y() == 0) {
        // Whatever lies at the origin point.
        ray = dCreateRay(nullptr, 2);
        dGeomRaySet(ray, origin.x(), origin.y(), -1, 0, 0, 1);
    } else {
        // A zero or negative length, or a NaN (which fails the > test), finds nothing.
        if (!(length > 0) || !std::isfinite(length)) return nullptr;
        const Vec2f d = direction.normalized();
        ray = dCreateRay(nullptr, length);
        dGeomRaySet(ray, origin.x(), origin.y(), 0, d.x(), d.y(), 0);
    }
    // Going through long sign-extends the int, so -1 gives all bits set in the unsigned long mask.
    dGeomSetCategoryBits(ray, static_cast<unsigned long>(static_cast<long>(categoryBits)));
    dGeomSetCollideBits(ray, static_cast<unsigned long>(static_cast<long>(collideBits)));

    // The space hands over every geometry whose bits and box meet the ray's,
    // the category and collide tests made both ways.
    struct Hits
    {
        dContactGeom found[maxRayContacts];
        int n = 0;
        void add(dGeomID a, dGeomID b)
        {
            // Each call fills only the room left. Once full, further geometries add nothing.
            if (n >= maxRayContacts) return;
            n += dCollide(a, b, maxRayContacts - n, found + n, sizeof(dContactGeom));
        }
    } hits;
    dSpaceCollide2(ray, reinterpret_cast<dGeomID>(space), &hits,
                   [](void* data, dGeomID a, dGeomID b) { static_cast<Hits*>(data)->add(a, b); });
    // The fixed geometries by the ray's box, tested as the space tests its own.
    dReal box[6];
    dGeomGetAABB(ray, box);
    staticGeometry->query(box, dGeomGetCategoryBits(ray), dGeomGetCollideBits(ray),
                          [&](dGeomID fixed) { hits.add(ray, fixed); });
    const int n = hits.n;
    const dContactGeom* found = hits.found;

    GameObject* hit = nullptr;
    if (n > 0) {
        // For an ODE ray the contact depth is the distance from the ray's start, so the smallest
        // depth is the nearest hit.
        int nearest = 0;
        for (int i = 1; i < n; ++i) {
            if (found[i].depth < found[nearest].depth) nearest = i;
        }
        const dContactGeom& contact = found[nearest];
        if (outPosition)
            *outPosition = Vec2f(static_cast<float>(contact.pos[0]), static_cast<float>(contact.pos[1]));
        if (outDistance) *outDistance = static_cast<float>(contact.depth);
        if (outNormal)
            *outNormal = Vec2f(static_cast<float>(contact.normal[0]), static_cast<float>(contact.normal[1]));
        // The hit geometry is whichever side is not the ray. Its user data is null for geometry
        // without object.
        dGeomID other = contact.g1 == ray ? contact.g2 : contact.g1;
        hit = static_cast<GameObject*>(dGeomGetData(other));
    }
    // The ray was made outside any space, so it is destroyed here on every path after its
    // creation.
    dGeomDestroy(ray);
    return hit;
}
