// The ray hit tests against model node subtrees: known distances on box
// meshes, the culling that must not hit (bounding sphere only, a mesh
// without levels, far coordinates), the list rules (ties, the excluded
// object, flag 0x2000, the kind), and seeded random rays against a
// brute-force test of every face.
#include <cmath>
#include <optional>
#include <random>

#include "tests/world/model_hit_support.h"
#include "world/hit_test.h"
#include "world/model_list.h"

TEST_F(ModelHitTest, KnownDistancesOnBoxes) {
    AddModel(1, BoxMesh(11, {-500, -500, 0}, {500, 500, 1000}));
    // Model 2: the same box with a second box mounted 2000 above it.
    AddModel(2, BoxMesh(12, {-500, -500, 0}, {500, 500, 1000}), BoxMesh(13, {-200, -200, 0}, {200, 200, 400}),
             {0, 0, 2000});
    // Model 3: the box with every face wound against its normal.
    ModelMeshFileSpec inverted = BoxMesh(14, {-500, -500, 0}, {500, 500, 1000});
    inverted.normalsAgainstWinding = true;
    AddModel(3, inverted);
    Load();
    WorldObject* a = Place(1, 10000, 0, 0);
    WorldObject* b = Place(1, 10000, 30000, 0, 0x2000);  // turned by 45 degrees
    WorldObject* c = Place(2, 10000, 60000, 0);
    WorldObject* d = Place(3, 10000, 90000, 0);
    WorldObject* cTop = Node(c->children[0]);
    ASSERT_NE(cTop, nullptr);
    struct Case {
        const char* name;
        int32_t x, y, z;
        uint32_t elevation, heading;
        int32_t length;
        WorldObject* node;  // null: no hit
        int32_t distance, tolerance;
    };
    const Case cases[] = {
        {"head on", 0, 0, 500, 0, 0, 20000, a, 9500, 0},
        {"exactly long enough", 0, 0, 500, 0, 0, 9500, a, 9500, 0},
        {"one short", 0, 0, 500, 0, 0, 9499, nullptr, 0, 0},
        {"from the other side", 20000, 0, 500, 0, 0x8000, 20000, a, 9500, 1},
        {"straight down onto the top", 10100, 100, 5000, 0xC000, 0, 10000, a, 4000, 1},
        {"from inside", 10000, 0, 500, 0, 0, 20000, a, 500, 0},
        {"beside", 0, 600, 500, 0, 0, 20000, nullptr, 0, 0},
        {"over", 0, 0, 1100, 0, 0, 20000, nullptr, 0, 0},
        {"onto the turned side", 0, 30100, 500, 0, 0, 20000, b, 9393, 2},
        {"the mounted box", 0, 60000, 2200, 0, 0, 20000, cTop, 9800, 1},
        {"under the mounted box", 0, 60000, 500, 0, 0, 20000, c, 9500, 1},
        {"away from it", 0, 0, 500, 0, 0x8000, 20000, nullptr, 0, 0},
        // The edge tests agree in sign either way round.
        {"faces wound against their normals", 0, 90000, 500, 0, 0, 20000, d, 9500, 0},
        {"the same from the other side", 20000, 90000, 500, 0, 0x8000, 20000, d, 9500, 1},
        {"straight down onto their top", 10100, 90100, 5000, 0xC000, 0, 10000, d, 4000, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Hit h = Ray(k.x, k.y, k.z, k.elevation, k.heading, k.length);
        EXPECT_EQ(h.hit, k.node != nullptr);
        EXPECT_EQ(h.node, k.node);
        if (k.node != nullptr) {
            EXPECT_NEAR(h.distance, k.distance, k.tolerance);
        } else {
            EXPECT_EQ(h.distance, kRayMiss);
        }
    }
}

TEST_F(ModelHitTest, TheBoundingSphereAloneIsNoHit) {
    AddModel(1, BoxMesh(11, {-500, -500, -500}, {500, 500, 500}));
    ModelMeshFileSpec noFaces{.id = 12, .radius = 1000};           // one level, one point-sized face
    ModelMeshFileSpec noLevels{.id = 13, .radius = 1000, .noLevels = true};
    AddModel(2, noFaces);
    AddModel(3, noLevels);
    Load();
    WorldObject* box = Place(1, 10000, 0, 0);
    Place(2, 10000, 10000, 0);
    Place(3, 10000, 20000, 0);
    ASSERT_GT(box->radius, 866);
    // Through the sphere, past the box's corner.
    EXPECT_EQ(Ray(0, 800, 0, 0, 0, 20000).distance, kRayMiss);
    EXPECT_EQ(Ray(0, 0, 800, 0, 0, 20000).node, nullptr);
    EXPECT_TRUE(Ray(0, 400, 0, 0, 0, 20000).hit);
    // Through the middle of spheres whose meshes have no faces.
    for (int32_t y : {10000, 20000}) {
        const Hit h = Ray(0, y, 0, 0, 0, 20000);
        EXPECT_FALSE(h.hit);
        EXPECT_EQ(h.distance, kRayMiss);
    }
}

TEST_F(ModelHitTest, TheRayTestsTheLevelTheMeshChooses) {
    // Two levels: a large box first, a small one last.
    ModelMeshFileSpec mesh{.id = 11,
                           .radius = 1500,
                           .levels = {ModelMesh_BoxFaces({-800, -800, -800}, {800, 800, 800}),
                                      ModelMesh_BoxFaces({-300, -300, -300}, {300, 300, 300})}};
    AddModel(1, mesh);
    mesh.id = 12;
    mesh.levelChoice = 1;
    AddModel(2, mesh);
    Load();
    Place(1, 10000, 0, 0);
    Place(2, 10000, 20000, 0);
    EXPECT_EQ(Ray(0, 0, 0, 0, 0, 20000).distance, 9700);      // the last level
    EXPECT_EQ(Ray(0, 20000, 0, 0, 0, 20000).distance, 9200);  // the one before it
}

TEST_F(ModelHitTest, ListRulesTiesExclusionFlagAndKind) {
    AddModel(1, BoxMesh(11, {-500, -500, -500}, {500, 500, 500}));
    Load();
    WorldObject* near = Place(1, 10000, 0, 0);
    WorldObject* far = Place(1, 20000, 0, 0);
    WorldObject* twin = Place(1, 10000, 0, 0);  // linked last: first in the list
    ASSERT_EQ(Node(world_->objects), twin);
    // The same distance twice: the later object of the list wins.
    EXPECT_EQ(Ray(0, 0, 0, 0, 0, 30000).node, near);
    EXPECT_EQ(Ray(0, 0, 0, 0, 0, 30000).distance, 9500);
    EXPECT_EQ(Ray(0, 0, 0, 0, 0, 30000, near).node, twin);
    twin->flags |= kObjectNoRayHits;
    EXPECT_EQ(Ray(0, 0, 0, 0, 0, 30000, near).node, far);
    EXPECT_EQ(Ray(0, 0, 0, 0, 0, 30000, near).distance, 19500);
    EXPECT_FALSE(Ray(0, 0, 0, 0, 0, 30000, near, kObjectShot).hit);
    // The scripted seam answers instead when set.
    WorldRayHitHook = [](uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, const WorldObject*, int32_t* d,
                         WorldObject**) {
        *d = 7;
        return false;
    };
    EXPECT_EQ(Ray(0, 0, 0, 0, 0, 30000).distance, 7);
}

TEST_F(ModelHitTest, FarCoordinatesAreAMissWithoutOverflow) {
    AddModel(1, BoxMesh(11, {-500, -500, -500}, {500, 500, 500}));
    Load();
    Place(1, 0x40000000, 0, 0);
    Place(1, -0x40000000, 0x7FFF0000, 0);
    // Each axis more than 2^30 from the start: a miss, computed without
    // overflow (the sanitizer build checks).
    EXPECT_FALSE(Ray(-0x3FFFF000, 0, 0, 0, 0, 0x7FFFFFFF).hit);
    EXPECT_FALSE(Ray(0x7FFFFFFF, -0x7FFFFFFF, 0, 0, 0x8000, 0x7FFFFFFF).hit);
    // Within reach the first one is hit.
    EXPECT_EQ(Ray(0x3FFFF000, 0, 0, 0, 0, 0x7FFFFFFF).distance, 0x1000 - 500);
}

namespace {

// Brute force in double precision: every face of every node of every
// object, world vertices from the node matrices. Each crossing near a face
// (inside it, or just outside by a sliver) is a candidate.
struct Crossing {
    double t;
    const WorldObject* node;
    bool inside;
    double margin;  // to the nearest edge of the face or end of the ray, world units
    double cosine;  // of the ray against the face
};

void BruteSubtree(const WorldObject* node, const double o[3], const double d[3], double length,
                  std::vector<Crossing>* out) {
    const uint8_t* mesh = Ptr32_ToPointer<const uint8_t>(node->mesh);
    if (mesh != nullptr && AssetBytes_Get32(mesh, 176) != 0) {
        const uint32_t levels = AssetBytes_Get32(mesh, 176);
        const uint32_t wanted = AssetBytes_Get32(mesh, 236) != 0 && levels > 1 ? levels - 2 : levels - 1;
        const uint8_t* record = mesh + 512;
        for (uint32_t i = 0; i < wanted; ++i) record += AssetBytes_Get32(record, 0);
        const uint8_t* part = record + 32;
        for (uint32_t p = 0; p < AssetBytes_Get32(record, 4); ++p, part += AssetBytes_Get32(part, 0)) {
            const uint8_t* face = part + 32 + 64 * AssetBytes_Get32(part, 8);
            for (uint32_t f = 0; f < AssetBytes_Get32(part, 12); ++f, face += 64) {
                double v[3][3];
                for (int k = 0; k < 3; ++k) {
                    const uint8_t* vertex = Ptr32_ToPointer<const uint8_t>(AssetBytes_Get32(face, 12 * k));
                    const double local[3] = {double(int32_t(AssetBytes_Get32(vertex, 0))),
                                             double(int32_t(AssetBytes_Get32(vertex, 4))),
                                             double(int32_t(AssetBytes_Get32(vertex, 8)))};
                    for (int r = 0; r < 3; ++r) {
                        v[k][r] = node->matrix.m[9 + r];
                        for (int c = 0; c < 3; ++c) v[k][r] += node->matrix.m[3 * r + c] / 268435456.0 * local[c];
                    }
                }
                double e1[3], e2[3], s[3];
                for (int i = 0; i < 3; ++i) {
                    e1[i] = v[1][i] - v[0][i];
                    e2[i] = v[2][i] - v[0][i];
                    s[i] = o[i] - v[0][i];
                }
                const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                     e1[0] * e2[1] - e1[1] * e2[0]};
                const double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                const double nd = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
                if (std::abs(nd) < 1e-12 * nl) continue;  // parallel
                const double t = -(n[0] * s[0] + n[1] * s[1] + n[2] * s[2]) / nd;
                const double hit[3] = {o[0] + t * d[0], o[1] + t * d[1], o[2] + t * d[2]};
                // Signed distances to the three edges, positive inside.
                double margin = 1e300;
                bool inside = true;
                for (int k = 0; k < 3; ++k) {
                    const double* a = v[k];
                    const double* b = v[(k + 1) % 3];
                    double ab[3], ah[3];
                    for (int i = 0; i < 3; ++i) {
                        ab[i] = b[i] - a[i];
                        ah[i] = hit[i] - a[i];
                    }
                    const double c[3] = {ab[1] * ah[2] - ab[2] * ah[1], ab[2] * ah[0] - ab[0] * ah[2],
                                         ab[0] * ah[1] - ab[1] * ah[0]};
                    const double side = (c[0] * n[0] + c[1] * n[1] + c[2] * n[2]) / nl;
                    const double len = std::sqrt(ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2]);
                    inside = inside && side >= 0;
                    margin = std::min(margin, std::abs(side) / len);
                }
                inside = inside && t >= 0 && t <= length;
                margin = std::min({margin, std::abs(t), std::abs(length - t)});
                if (!inside && margin > 50) continue;
                out->push_back({t, node, inside, margin, std::abs(nd) / nl});
            }
        }
    }
    for (uint32_t i = 0; i < std::min<uint32_t>(node->childCount, 6); ++i) {
        if (const WorldObject* child = Ptr32_ToPointer<const WorldObject>(node->children[i]); child != nullptr)
            BruteSubtree(child, o, d, length, out);
    }
}

}  // namespace

TEST_F(ModelHitTest, SeededRandomRaysAgreeWithEveryFaceTested) {
    std::mt19937 random(29);
    auto uniform = [&](int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); };
    constexpr int kObjects = 12;
    for (uint32_t m = 0; m < kObjects; ++m) {
        const Box low = {-uniform(100, 1500), -uniform(100, 1500), -uniform(0, 800)};
        const Box high = {uniform(100, 1500), uniform(100, 1500), uniform(200, 1500)};
        if (m % 3 == 0) {
            const Box childLow = {-uniform(50, 400), -uniform(50, 400), 0};
            const Box childHigh = {uniform(50, 400), uniform(50, 400), uniform(100, 600)};
            AddModel(100 + m, BoxMesh(200 + m, low, high), BoxMesh(300 + m, childLow, childHigh),
                     {uniform(-500, 500), uniform(-500, 500), high[2] + 200});
        } else {
            AddModel(100 + m, BoxMesh(200 + m, low, high));
        }
    }
    Load();
    std::vector<WorldObject*> objects;
    for (uint32_t m = 0; m < kObjects; ++m) {
        objects.push_back(Place(100 + m, uniform(0, 30000), uniform(0, 30000), uniform(-500, 1500),
                                static_cast<uint32_t>(uniform(0, 0xFFFF)), static_cast<uint32_t>(uniform(0, 0xFFFF)),
                                static_cast<uint32_t>(uniform(0, 0xFFFF))));
    }
    int compared = 0, hits = 0, skipped = 0;
    for (int r = 0; r < 4000; ++r) {
        const int32_t x = uniform(-5000, 35000), y = uniform(-5000, 35000), z = uniform(-1500, 3000);
        uint32_t heading, elevation;
        if (r % 2 == 0) {
            // Aimed at an object's middle, give or take.
            const WorldObject* target = objects[static_cast<size_t>(uniform(0, kObjects - 1))];
            const double dx = target->matrix.m[9] + uniform(-800, 800) - x, dy = target->matrix.m[10] + uniform(-800, 800) - y,
                         dz = target->matrix.m[11] + uniform(-500, 800) - z;
            heading = static_cast<uint32_t>(std::lround(std::atan2(dy, dx) * 32768 / M_PI)) & 0xFFFF;
            elevation = static_cast<uint32_t>(std::lround(std::atan2(dz, std::hypot(dx, dy)) * 32768 / M_PI)) & 0xFFFF;
        } else {
            heading = static_cast<uint32_t>(uniform(0, 0xFFFF));
            elevation = static_cast<uint32_t>(uniform(-0x1800, 0x1800)) & 0xFFFF;
        }
        const int32_t length = uniform(1000, 45000);
        const WorldObject* excluded = r % 7 == 0 ? objects[static_cast<size_t>(uniform(0, kObjects - 1))] : nullptr;

        FixedVector direction;
        FixedMath_UnitVectorFromAngles(&direction, elevation, heading);
        const double o[3] = {double(x), double(y), double(z)};
        double dv[3] = {direction.x / 268435456.0, direction.y / 268435456.0, direction.z / 268435456.0};
        const double dl = std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
        for (double& c : dv) c /= dl;
        std::vector<Crossing> crossings;
        for (const WorldObject* object : objects) {
            if (object != excluded) BruteSubtree(object, o, dv, length, &crossings);
        }
        const Crossing* best = nullptr;
        for (const Crossing& c : crossings) {
            if (c.inside && (best == nullptr || c.t < best->t)) best = &c;
        }
        // Left out: a crossing near an edge or an end of the ray that could
        // change the answer, a near tie between two nodes, a grazing face.
        bool ambiguous = best != nullptr && best->cosine < 0.05;
        for (const Crossing& c : crossings) {
            const bool competes = best == nullptr || c.t < best->t + 8;
            if (competes && c.margin < 3) ambiguous = true;
            if (best != nullptr && c.inside && c.node != best->node && c.t < best->t + 8) ambiguous = true;
        }
        const bool bruteHit = best != nullptr;
        if (ambiguous) {
            ++skipped;
            continue;
        }
        ++compared;
        const Hit h = Ray(x, y, z, elevation, heading, length, excluded);
        ASSERT_EQ(h.hit, bruteHit) << "ray " << r;
        if (!bruteHit) continue;
        ++hits;
        EXPECT_NEAR(h.distance, best->t, 2 + 2 / best->cosine) << "ray " << r;
        EXPECT_EQ(h.node, best->node) << "ray " << r;
    }
    EXPECT_GT(compared, 3600);
    EXPECT_GT(hits, 1000);
    EXPECT_LT(skipped, 400);
}

// The band index against the walk: 100,000 seeded rays over a world of
// 400 models spread past the band masks' wrap, with twins at equal places
// (ties), nodes on band boundaries, models wider than the index files by
// pairs, shots in the list, the excluded object and flag 0x2000, models
// moved, unlinked and linked again between rays, rays from outside the
// field, and rays too long for the index (the walk answers those). Distance
// and node equal the walk's.
TEST_F(ModelHitTest, TheBandIndexAnswersAsTheWalkOverSeededRays) {
    std::mt19937 random(58), outside(89);
    auto uniform = [&](int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); };
    AddModel(1, BoxMesh(11, {-900, -900, 0}, {900, 900, 1200}));
    AddModel(2, BoxMesh(12, {-300, -300, 0}, {300, 300, 600}), BoxMesh(13, {-100, -100, 0}, {100, 100, 300}),
             {0, 0, 700});
    AddModel(3, BoxMesh(14, {-60000, -60000, 0}, {60000, 60000, 200}));  // wide: many band pairs
    Load();
    WorldModelList_Attach(world_);
    constexpr int32_t kBand = 16384, kSpan = 40 * kBand;  // past the 32-band wrap
    // A third of the places on a band boundary, give or take a model's size.
    auto spot = [&]() { return uniform(0, 2) == 0 ? uniform(0, 39) * kBand + uniform(-1000, 1000) : uniform(0, kSpan); };
    std::vector<WorldObject*> objects;
    Army* armies = static_cast<Army*>(Alloc(400 * sizeof(Army)));
    uint32_t id = 1;
    for (int i = 0; i < 400; ++i) {
        if (i % 10 == 9) {
            // A twin of the one before: the same distance on every ray.
            const WorldObject* before = objects.back();
            objects.push_back(Place(id, before->matrix.m[9], before->matrix.m[10], before->matrix.m[11],
                                    static_cast<uint32_t>(before->heading), static_cast<uint32_t>(before->pitch),
                                    static_cast<uint32_t>(before->roll), &armies[i]));
            continue;
        }
        id = i % 50 == 0 ? 3 : 1 + static_cast<uint32_t>(i % 2);
        objects.push_back(Place(id, spot(), spot(), uniform(-500, 1500), static_cast<uint32_t>(uniform(0, 0xFFFF)),
                                kUpright, 0, &armies[i]));
    }
    // Shots among them (another kind: never a model's hit).
    for (int i = 0; i < 40; ++i) {
        WorldObject* shot = WorldObject_Allocate(world_);
        shot->kind = kObjectShot;
        shot->matrix.m[9] = spot();
        shot->matrix.m[10] = spot();
        shot->radius = 500;
        ModelNode_UpdateBandMasks(0, shot);
        WorldObject_LinkIntoList(shot);
    }
    int hits = 0, ties = 0;
    for (int r = 0; r < 100000; ++r) {
        if (r % 50 == 0) {
            // The world changes between rays: a model moves, one leaves the
            // list and comes back at its head, one stops or starts taking hits.
            WorldObject* moved = objects[static_cast<size_t>(uniform(0, 399))];
            moved->matrix.m[9] = spot();
            moved->matrix.m[10] = spot();
            ModelNode_UpdateTransforms(moved);
            ModelNode_UpdateBandMasks(uniform(0, 3) == 0 ? uniform(0, 40000) : 0, moved);
            WorldObject* relinked = objects[static_cast<size_t>(uniform(0, 399))];
            const uint32_t flags = relinked->flags;
            WorldObject_Unlink(relinked);
            relinked->flags = flags & ~kObjectLinked;
            WorldObject_LinkIntoList(relinked);
            objects[static_cast<size_t>(uniform(0, 399))]->flags ^= kObjectNoRayHits;
        }
        const WorldObject* aim = objects[static_cast<size_t>(uniform(0, 399))];
        int32_t x, y, z = uniform(-1000, 2000);
        uint32_t heading, elevation;
        if (r % 3 != 2) {
            // From near a model towards it (often through its twin).
            x = aim->matrix.m[9] + uniform(-30000, 30000);
            y = aim->matrix.m[10] + uniform(-30000, 30000);
            const double dx = aim->matrix.m[9] + uniform(-1000, 1000) - x, dy = aim->matrix.m[10] + uniform(-1000, 1000) - y,
                         dz = aim->matrix.m[11] + uniform(-200, 1400) - z;
            heading = static_cast<uint32_t>(std::lround(std::atan2(dy, dx) * 32768 / M_PI)) & 0xFFFF;
            elevation = static_cast<uint32_t>(std::lround(std::atan2(dz, std::hypot(dx, dy)) * 32768 / M_PI)) & 0xFFFF;
        } else {
            // Anywhere, often grazing along the ground or a band's edge.
            x = uniform(0, 3) == 0 ? uniform(0, 39) * kBand : uniform(-kBand, kSpan + kBand);
            y = uniform(0, 3) == 0 ? uniform(0, 39) * kBand : uniform(-kBand, kSpan + kBand);
            heading = uniform(0, 1) == 0 ? static_cast<uint32_t>(uniform(0, 3)) * 0x4000 : static_cast<uint32_t>(uniform(0, 0xFFFF));
            elevation = static_cast<uint32_t>(uniform(-0x800, 0x800)) & 0xFFFF;
            if (r % 13 == 12) {
                // From outside the field: a few bands to far past the wrap
                // before or beyond it, on a side or at a corner (drawn from
                // a generator of their own, so the other rays stay as drawn).
                auto draw = [&](int32_t low, int32_t high) {
                    return std::uniform_int_distribution<int32_t>(low, high)(outside);
                };
                const int32_t out = draw(0, 1) == 0 ? draw(2, 12) * kBand : draw(40, 4000) * kBand;
                if (draw(0, 2) != 0) x = draw(0, 1) == 0 ? -out : kSpan + out;
                if (draw(0, 2) != 0) y = draw(0, 1) == 0 ? -out : kSpan + out;
            }
        }
        const int32_t pick = uniform(0, 99);
        const int32_t length = pick < 2 ? 0 : pick < 5 ? uniform(300000, 1000000) : uniform(1000, 40000);
        const WorldObject* excluded = r % 11 == 0 ? aim : nullptr;
        WorldModelListInUse = false;
        const Hit walked = Ray(x, y, z, elevation, heading, length, excluded);
        WorldModelListInUse = true;
        const Hit indexed = Ray(x, y, z, elevation, heading, length, excluded);
        ASSERT_EQ(indexed.hit, walked.hit) << "ray " << r;
        ASSERT_EQ(indexed.distance, walked.distance) << "ray " << r;
        ASSERT_EQ(indexed.node, walked.node) << "ray " << r;
        hits += walked.hit ? 1 : 0;
        if (walked.hit && excluded == nullptr) {
            // A tie: the walk's answer without that node's object is as near.
            const WorldObject* root = walked.node;
            while (root->parent != 0) root = Node(root->parent);
            const Hit other = Ray(x, y, z, elevation, heading, length, root);
            ties += other.hit && other.distance == walked.distance ? 1 : 0;
        }
    }
    EXPECT_GT(hits, 10000);
    EXPECT_GT(ties, 250);
    WorldModelList_Detach();
}
