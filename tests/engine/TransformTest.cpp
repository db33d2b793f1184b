/*
 * Checks rotation conventions, world and local conversion through parent chains, sibling order and
 * anchored rectangle layout. Expected positions are worked out by hand and compared by component
 * within a tolerance, while rotations are mostly compared by the angle between them. World values
 * are read straight after local ones are set, without stepping the engine, so they must be correct
 * on demand.
 */
#include "EngineFixture.h"

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"

using namespace engine;

namespace {

void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(MathTest, EulerRoundTrips) {
    const Vector3 cases[] = {{0, 0, 0},    {30, 0, 0},   {0, 45, 0},     {0, 0, 60},
                             {10, 20, 30}, {80, 170, 5}, {350, 270, 90}, {45, 300, 200}};
    for (Vector3 e : cases) {
        // Adds the angles to any failure message, since the line number is the same for the whole
        // list.
        SCOPED_TRACE(testing::Message() << e);
        Quaternion q = Quaternion::Euler(e);
        Vector3 back = q.eulerAngles();
        // Angles may differ by representation; the rotations must agree.
        EXPECT_LT(Quaternion::Angle(q, Quaternion::Euler(back)), 0.05f);
        EXPECT_GE(back.x, 0.0f);
        EXPECT_LT(back.y, 360.0f);
    }
    // Plain cases come back unchanged.
    ExpectNear(Quaternion::Euler(10, 20, 30).eulerAngles(), {10, 20, 30}, 1e-3f);
}

TEST(MathTest, EulerAppliesZThenXThenY) {
    Quaternion q = Quaternion::Euler(90, 90, 0);
    // Z first (none), X turns +Z to -Y... then Y: check against the composed product.
    Quaternion composed = Quaternion::Euler(0, 90, 0) * Quaternion::Euler(90, 0, 0);
    EXPECT_LT(Quaternion::Angle(q, composed), 1e-3f);
    ExpectNear(Quaternion::Euler(0, 90, 0) * Vector3::right(), {0, 0, -1});
    ExpectNear(Quaternion::Euler(0, 0, 90) * Vector3::right(), {0, 1, 0});
}

TEST_F(EngineFixture, WorldPositionThroughRotatedScaledParents) {
    auto* root = GameObject::Create("root");
    root->transform()->set_localPosition({10, 0, 0});
    root->transform()->set_localEulerAngles({0, 0, 90});
    root->transform()->set_localScale({2, 2, 2});
    auto* mid = GameObject::Create("mid", root->transform());
    // Local (1, 0, 0) is scaled by 2 to (2, 0, 0), turned 90 degrees about Z to (0, 2, 0), then
    // moved by the root's (10, 0, 0).
    mid->transform()->set_localPosition({1, 0, 0}); // -> (10, 2, 0)
    mid->transform()->set_localScale({1, 3, 1});
    auto* leaf = GameObject::Create("leaf", mid->transform());
    // Local (0, 1, 0) becomes (0, 3, 0) by mid's scale and (0, 6, 0) by the root's. The root's
    // turn makes it (-6, 0, 0), and added to mid's (10, 2, 0) that gives (4, 2, 0).
    leaf->transform()->set_localPosition({0, 1, 0}); // mid y axis: world -x, scale 2*3

    ExpectNear(mid->transform()->position(), {10, 2, 0});
    ExpectNear(leaf->transform()->position(), {4, 2, 0});
    ExpectNear(leaf->transform()->lossyScale(), {2, 6, 2});
    ExpectNear(leaf->transform()->eulerAngles(), {0, 0, 90}, 1e-3f);
    ExpectNear(mid->transform()->InverseTransformPoint({4, 2, 0}), {0, 1, 0});

    // The setter has to undo both parents' offset, rotation and scale. The resulting local
    // position is about (-1, 1.667, 2.5), and reading it back must give the world point again.
    leaf->transform()->set_position({0, 0, 5});
    ExpectNear(leaf->transform()->position(), {0, 0, 5});
}

TEST_F(EngineFixture, SetParentKeepsWorldOrLocal) {
    auto* a = GameObject::Create("a");
    a->transform()->set_position({5, 5, 0});
    a->transform()->set_eulerAngles({0, 90, 0});
    auto* b = GameObject::Create("b");
    b->transform()->set_position({1, 2, 3});

    // With true the world position stays at (1, 2, 3) and the local one is recomputed, here to
    // (-3, -3, -4).
    b->transform()->SetParent(a->transform(), true);
    ExpectNear(b->transform()->position(), {1, 2, 3});
    EXPECT_EQ(b->transform()->parent(), a->transform());
    EXPECT_EQ(a->transform()->childCount(), 1);

    auto* c = GameObject::Create("c");
    c->transform()->set_localPosition({1, 0, 0});
    c->transform()->SetParent(a->transform(), false);
    ExpectNear(c->transform()->localPosition(), {1, 0, 0});
    // With false the local (1, 0, 0) is kept. The parent's 90 degree turn about Y sends it to (0,
    // 0, -1), and adding (5, 5, 0) gives (5, 5, -1).
    ExpectNear(c->transform()->position(), {5, 5, -1});

    // No cycles.
    a->transform()->SetParent(c->transform());
    // The request to put a under its own child is ignored and a stays a root.
    EXPECT_EQ(a->transform()->parent(), nullptr);
}

TEST_F(EngineFixture, SiblingOrder) {
    auto* p = GameObject::Create("p");
    auto* x = GameObject::Create("x", p->transform());
    auto* y = GameObject::Create("y", p->transform());
    auto* z = GameObject::Create("z", p->transform());
    EXPECT_EQ(z->transform()->GetSiblingIndex(), 2);
    // The order goes from x, y, z to z, x, y, and moving x last then makes it z, y, x.
    z->transform()->SetAsFirstSibling();
    EXPECT_EQ(p->transform()->GetChild(0), z->transform());
    EXPECT_EQ(x->transform()->GetSiblingIndex(), 1);
    x->transform()->SetAsLastSibling();
    EXPECT_EQ(p->transform()->GetChild(1), y->transform());
    EXPECT_EQ(p->transform()->GetChild(2), x->transform());
    // Roots order within the scene.
    auto* q = GameObject::Create("q");
    EXPECT_EQ(q->transform()->GetSiblingIndex(), 1);
    q->transform()->SetSiblingIndex(0);
    EXPECT_EQ(p->transform()->GetSiblingIndex(), 1);
}

TEST_F(EngineFixture, RectTransformLayout) {
    auto* parent = GameObject::CreateUI("parent");
    // The cast is unchecked and relies on CreateUI giving the object a RectTransform.
    auto* prt = static_cast<RectTransform*>(parent->transform());
    prt->sizeDelta = {200, 100};
    prt->pivot = {0, 0};
    prt->set_localPosition({0, 0, 0});

    auto* child = GameObject::CreateUI("child", parent->transform());
    auto* rt = static_cast<RectTransform*>(child->transform());
    // Stretched horizontally with 10 px margins, 20 px tall at the top edge.
    rt->anchorMin = {0, 1};
    rt->anchorMax = {1, 1};
    rt->pivot = {0.5f, 1};
    // Size is added to the span between the anchors. The width is 200 - 20 = 180, while the height
    // is 0 + 20 because both anchors sit at the top.
    rt->sizeDelta = {-20, 20};
    rt->anchoredPosition = {0, -5};

    // The rectangle is relative to the pivot. At half the width and the full height, it starts at
    // -90 and -20.
    EXPECT_EQ(rt->rect(), Rect(-90, -20, 180, 20));
    Vector3 c[4];
    rt->GetWorldCorners(c);
    // The anchor point is (100, 100), and the -5 offset puts the pivot at (100, 95). Corner 0 is
    // the bottom left at (100 - 90, 95 - 20), and corner 2 is the top right at (190, 95).
    ExpectNear(c[0], {10, 75, 0});
    ExpectNear(c[2], {190, 95, 0});

    // Parent resize moves the child with its anchors.
    prt->sizeDelta = {300, 100};
    rt->GetWorldCorners(c);
    // The width is now 280 around x = 150, so the right edge is at 290 and the margin is still 10.
    ExpectNear(c[2], {290, 95, 0});

    // A RectTransform added later replaces the plain transform in place.
    auto* plain = GameObject::Create("plain", parent->transform());
    plain->transform()->set_localPosition({7, 8, 9});
    auto* replaced = plain->AddComponent<RectTransform>();
    // Transform pointers fetched before the swap no longer refer to the object's transform and
    // must be fetched again. The parent and local position carry over.
    EXPECT_EQ(plain->transform(), replaced);
    EXPECT_EQ(replaced->parent(), prt);
    ExpectNear(replaced->localPosition(), {7, 8, 9});
}

} // namespace
