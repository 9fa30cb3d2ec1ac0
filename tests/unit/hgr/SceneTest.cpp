// Scene nodes and cameras: tree operations, look-ups and their messages, copies, and the
// world transform and projection against matrices worked out by hand.
#include "../io/IoTestSupport.h"
#include <hgr/Camera>
#include <hgr/Node>
#include <lang/Exception>
#include <cmath>

namespace
{

// Creates a node with the given name and hangs it under parent when one is given. Where the
// returned pointer is dropped, as on 48 and 95, the node lives on only through its parent, which
// the ownership test relies on.
lang::Ptr<hgr::Node> named(const char* name, hgr::Node* parent = nullptr)
{
    lang::Ptr<hgr::Node> n = new hgr::Node;
    n->setName(name);
    if (parent)
        n->setParent(parent);
    return n;
}

// Visits root, then follows next(root) until it returns null, so the walk is depth first and never
// leaves root's subtree. A space goes in only once names holds something, so there is no leading
// space: three children added as first, second, third under scene give "scene third second first".
std::string walk(hgr::Node* root)
{
    std::string names;
    for (hgr::Node* n = root; n; n = n->next(root))
        names += std::string(names.empty() ? "" : " ") + n->name().c_str();
    return names;
}

// Checks all twelve elements of the 3x4 matrix within 1e-6 and names the row and column of any
// mismatch.
void expectNear(const math::float3x4& expected, const math::float3x4& actual)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(expected(r, c), actual(r, c), 1e-6f) << "element " << r << "," << c;
}

} // namespace

TEST(Scene, ChildrenAreInsertedFirstAndWalkedDepthFirst)
{
    lang::Ptr<hgr::Node> scene = named("scene");
    lang::Ptr<hgr::Node> first = named("first", scene);
    lang::Ptr<hgr::Node> second = named("second", scene);
    lang::Ptr<hgr::Node> third = named("third", scene);
    // Each setParent puts the new child in front of its older siblings, so the last one added is
    // walked first.
    EXPECT_EQ("scene third second first", walk(scene));

    lang::Ptr<hgr::Node> leaf = named("leaf", second);
    named("deep", leaf);
    EXPECT_EQ("scene third second leaf deep first", walk(scene));
    // A walk of a subtree stays inside it.
    EXPECT_EQ("second leaf deep", walk(second));
    // Depth counts the steps up to the root: scene is 0, second 1, leaf 2, deep 3.
    EXPECT_EQ(3, scene->find("deep")->depth());
    EXPECT_EQ(scene.ptr(), scene->find("deep")->root());
    EXPECT_TRUE(scene->find("deep")->isDescendantOf(second));
    EXPECT_FALSE(scene->find("deep")->isDescendantOf(first));

    // Unlinking joins the neighbours; moving takes the subtree along.
    second->unlink();
    // unlink takes second out together with leaf and deep, so none of the three is walked.
    EXPECT_EQ("scene third first", walk(scene));
    EXPECT_EQ(nullptr, second->parent());
    // The siblings on either side of the unlinked node now point at each other in both directions.
    EXPECT_EQ(first.ptr(), third->nextSibling());
    EXPECT_EQ(third.ptr(), first->previousSibling());
    // first had no children, so second becomes its only child and brings its own subtree along.
    second->setParent(first);
    EXPECT_EQ("scene third first second leaf deep", walk(scene));

    lang::String printed;
    scene->printHierarchy(printed);
    // A line of 57 dashes comes first; after it each name gets four spaces of indent per level of
    // depth.
    EXPECT_EQ(std::string(57, '-') + "\nscene\n    third\n    first\n        second\n            leaf\n"
                                     "                deep\n",
              printed.c_str());

    // setEnabledAll changes every node of the subtree, so the loop checks each node the walk
    // reaches, not only scene.
    scene->setEnabledAll(false);
    for (hgr::Node* n = scene; n; n = n->next(scene))
        EXPECT_FALSE(n->enabled()) << n->name().c_str();
}

TEST(Scene, ANodeCannotGoUnderItselfOrItsDescendants)
{
    lang::Ptr<hgr::Node> scene = named("scene");
    lang::Ptr<hgr::Node> arm = named("arm", scene);
    lang::Ptr<hgr::Node> hand = named("hand", arm);
    // A node may not become a child of its own descendant or of itself. The call throws, and 85
    // and 86 confirm that the links are left as they were.
    EXPECT_THROW(arm->setParent(hand), lang::Exception);
    EXPECT_THROW(arm->setParent(arm), lang::Exception);
    // The tree is as it was.
    EXPECT_EQ("scene arm hand", walk(scene));
    EXPECT_EQ(arm.ptr(), hand->parent());
}

TEST(Scene, AParentOwnsItsChildrenAndReleasesThemWithoutRecursingOverSiblings)
{
    hgr::Node* kept;
    {
        lang::Ptr<hgr::Node> scene = named("scene");
        // A long chain of siblings, so that a release recursing once per sibling would go 200000
        // calls deep.
        for (int i = 0; i < 200000; ++i)
            named("leaf", scene);
        lang::Ptr<hgr::Node> held = named("held", scene);
        kept = held;
        // Taking the node off and hanging it back must leave the reference count balanced.
        held->setParent(nullptr);
        held->setParent(scene);
        // Two references: the local held and the parent scene.
        EXPECT_EQ(2, held->references());
        // This extra reference keeps the node alive after held and scene go out of scope.
        kept->addReference();
    }
    // The parent went first; the child held elsewhere is a root now.
    EXPECT_EQ(nullptr, kept->parent());
    EXPECT_EQ(nullptr, kept->nextSibling());
    // Drops the reference taken on 101.
    kept->release();
}

TEST(Scene, LookupsByNameAndIdAndTheirMessages)
{
    lang::Ptr<hgr::Node> scene = named("scene");
    lang::Ptr<hgr::Node> arm = named("arm", scene);
    lang::Ptr<hgr::Node> hand = named("hand", arm);
    hand->setId(7);
    // find searches the node it is called on and its descendants for an exact name. A prefix such
    // as "han" does not match, and ancestors are not searched.
    EXPECT_EQ(hand.ptr(), arm->find("hand"));
    EXPECT_EQ(nullptr, arm->find("han"));
    EXPECT_EQ(nullptr, hand->find("arm"));
    // findFromRoot starts at the root, so it can reach an ancestor of hand.
    EXPECT_EQ(arm.ptr(), hand->findFromRoot("arm"));
    // getById also matches the node it is called on.
    EXPECT_EQ(hand.ptr(), hand->getById(7));
    EXPECT_EQ(hand.ptr(), scene->getByName("hand"));

    EXPECT_THROW_MESSAGE(scene->getByName("x"), lang::Exception, "Node named \"x\" not found in scene \"scene\".");
    // getByName names the node it was called on as the scene, so here the message says "hand".
    EXPECT_THROW_MESSAGE(hand->getByName("arm"), lang::Exception, "Node named \"arm\" not found in scene \"hand\".");
    EXPECT_THROW_MESSAGE(hand->getByNameFromRoot("x"), lang::Exception,
                         "Node named \"x\" not found in scene \"scene\".");
    // This message names the root "scene" even though the search was called on arm.
    EXPECT_THROW_MESSAGE(arm->getById(3), lang::Exception, "Node with id \"3\" not found in scene \"scene\".");
}

TEST(Scene, ACopyKeepsNameTransformAndChildOrderButNotIdOrUserValue)
{
    lang::Ptr<hgr::Node> scene = named("scene");
    lang::Ptr<hgr::Node> arm = named("arm", scene);
    named("a", arm);
    named("b", arm);
    arm->setId(5);
    arm->setUserData(9);
    arm->setPosition(math::float3(1, 2, 3));
    arm->setEnabled(false);
    lang::Ptr<hgr::Node> copy = arm->clone();
    EXPECT_EQ(lang::String("arm"), copy->name());
    EXPECT_EQ(0, copy->id());
    EXPECT_EQ(0, copy->userData());
    EXPECT_EQ(nullptr, copy->parent());
    EXPECT_FALSE(copy->enabled());
    EXPECT_EQ(math::float3(1, 2, 3), copy->position());
    // The copy keeps the original child order, b before a, even though setParent inserts at the
    // front.
    EXPECT_EQ("arm b a", walk(copy));
    // Copied children point back at the copy as their parent, not at the original arm.
    EXPECT_EQ(copy.ptr(), copy->firstChild()->parent());

    lang::Ptr<hgr::Camera> camera = new hgr::Camera;
    camera->setAspect(2.f);
    camera->setFront(0.5f);
    lang::Ptr<hgr::Node> cameraCopy = camera->clone();
    // classId is CLASS_CAMERA, which is what makes the static_cast on 154 valid.
    ASSERT_EQ(int(hgr::Node::CLASS_CAMERA), cameraCopy->classId());
    const hgr::Camera* c = static_cast<const hgr::Camera*>(cameraCopy.ptr());
    EXPECT_EQ(2.f, c->aspect());
    EXPECT_EQ(0.5f, c->front());
    // The vertical field of view carries over along with the aspect it is derived from.
    EXPECT_EQ(camera->verticalFieldOfView(), c->verticalFieldOfView());
}

TEST(Scene, TheWorldTransformAppliesTheNodesOwnTransformFirst)
{
    // root: moves by (10, 0, 0); arm: turns 90 degrees about z; hand: moves by (1, 0, 0).
    lang::Ptr<hgr::Node> root = named("root");
    lang::Ptr<hgr::Node> arm = named("arm", root);
    lang::Ptr<hgr::Node> hand = named("hand", arm);
    root->setPosition(math::float3(10, 0, 0));
    // A turn of 90 degrees about z takes x to y and y to -x.
    arm->setTransform(math::float3x4::rotation(math::float3(0, 0, 1), float(M_PI / 2)));
    hand->setPosition(math::float3(1, 0, 0));

    // Worked out by hand: x -> y, y -> -x, and the hand's origin lands at (10, 1, 0).
    const math::float3x4 expected(math::float3(0, 1, 0), math::float3(-1, 0, 0), math::float3(0, 0, 1),
                                  math::float3(10, 1, 0));
    // The hand's origin (0,0,0) is moved by (1,0,0) to (1,0,0), turned by arm to (0,1,0), then
    // moved by root to (10,1,0).
    expectNear(expected, hand->worldTransform());
    // A point is turned and moved: (1,0,0) in hand space gives (10,1,0) plus the turned x axis
    // (0,1,0), which is (10,2,0).
    const math::float3 p = hand->worldTransform().transform(math::float3(1, 0, 0));
    EXPECT_NEAR(10.f, p.x, 1e-6f);
    EXPECT_NEAR(2.f, p.y, 1e-6f);
    // rotate leaves out the translation, so only the axis turn from x to y remains.
    const math::float3 d = hand->worldTransform().rotate(math::float3(1, 0, 0));
    EXPECT_NEAR(0.f, d.x, 1e-6f);
    EXPECT_NEAR(1.f, d.y, 1e-6f);

    // The inverse brings world points back.
    math::float3x4 inverse;
    // inverse writes its result through the pointer and returns whether an inverse exists.
    ASSERT_TRUE(hand->worldTransform().inverse(&inverse));
    expectNear(math::float3x4::identity(), inverse * hand->worldTransform());
    math::float3x4 none;
    // A default-constructed matrix is expected to have no inverse, so the call returns false.
    EXPECT_FALSE(math::float3x4().inverse(&none));
}

TEST(Scene, ACameraConvertsItsFieldOfViewAndBuildsItsProjection)
{
    lang::Ptr<hgr::Camera> camera = new hgr::Camera;
    // The defaults are a horizontal field of view of 1.57 and an aspect of 1.33, with the vertical
    // field derived by tan(v/2) = tan(h/2) / aspect.
    EXPECT_NEAR(1.57f, camera->horizontalFieldOfView(), 1e-6f);
    EXPECT_NEAR(2.f * std::atan(std::tan(0.785f) / 1.33f), camera->verticalFieldOfView(), 1e-6f);
    EXPECT_EQ(1.f, camera->front());
    EXPECT_EQ(10000.f, camera->back());

    // angle is passed to the vertical setter when vertical is true and to the horizontal one
    // otherwise; horizontal and verticalAngle are what both getters must then return.
    struct Case
    {
        float aspect;
        bool vertical;
        float angle;
        float horizontal;
        float verticalAngle;
    };
    const Case cases[] = {
        {1.f, true, float(M_PI / 2), float(M_PI / 2), float(M_PI / 2)},
        // tan(h/2) = tan(v/2) * aspect: v = 90 degrees at aspect 2 gives h = 2 atan(2).
        {2.f, true, float(M_PI / 2), 2.f * std::atan(2.f), float(M_PI / 2)},
        {2.f, false, float(M_PI / 2), float(M_PI / 2), 2.f * std::atan(0.5f)},
    };
    for (const Case& k : cases)
    {
        camera->setAspect(k.aspect);
        if (k.vertical)
            camera->setVerticalFieldOfView(k.angle);
        else
            camera->setHorizontalFieldOfView(k.angle);
        EXPECT_NEAR(k.horizontal, camera->horizontalFieldOfView(), 1e-6f);
        EXPECT_NEAR(k.verticalAngle, camera->verticalFieldOfView(), 1e-6f);
    }

    // 90 degrees across at aspect 2, front 1, back 101: x' = x, y' = 2y, z' = (101 z - 101) / 100, w = z.
    camera->setAspect(2.f);
    camera->setHorizontalFieldOfView(float(M_PI / 2));
    camera->setFront(1.f);
    camera->setBack(101.f);
    const math::float4x4& p = camera->projectionTransform();
    // Row by row, with tan(h/2) = 1: the x scale is 1 and the y scale is aspect times that, 2. The
    // z row is back/(back-front) = 101/100 = 1.01 and -front*back/(back-front) = -1.01, and the
    // last row copies z into w.
    const float expected[4][4] = {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1.01f, -1.01f}, {0, 0, 1, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(expected[r][c], p(r, c), 1e-5f) << r << "," << c;
    // The front plane maps to depth 0, the back plane to 1.
    const math::float4 nearPoint = p * math::float4(0, 0, 1, 1);
    const math::float4 farPoint = p * math::float4(0, 0, 101, 1);
    EXPECT_NEAR(0.f, nearPoint.z / nearPoint.w, 1e-6f);
    EXPECT_NEAR(1.f, farPoint.z / farPoint.w, 1e-6f);

    // The view transform undoes the camera's placement.
    camera->setPosition(math::float3(0, 0, -5));
    // The camera sits at z = -5, so the world point at z = 5 is 10 in front of it. The result is
    // compared exactly, not within a tolerance.
    const math::float3 seen = camera->viewTransform().transform(math::float3(0, 0, 5));
    EXPECT_EQ(math::float3(0, 0, 10), seen);
}
