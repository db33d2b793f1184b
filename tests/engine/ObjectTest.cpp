/*
 * Checks object identity and lifetime, lookup by id, name, path and type, and scene loading. Weak
 * Ref handles and instance ids are taken while objects are alive and tested again after
 * destruction, which is either immediate or deferred to the end of a stepped frame. The scene
 * tests register callbacks that create a named object, then look for that object to see which
 * scenes were loaded or unloaded.
 */
#include "EngineFixture.h"

#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Transform.h"

using namespace engine;

namespace {

class Marker : public Behaviour {};

TEST_F(EngineFixture, DestroyedObjectsTestAsNoneAfterTheFrame) {
    auto* parent = GameObject::Create("parent");
    auto* child = GameObject::Create("child", parent->transform());
    auto* marker = child->AddComponent<Marker>();
    int parentId = parent->GetInstanceID();
    int markerId = marker->GetInstanceID();
    Ref<GameObject> parentRef(parent);
    Ref<Marker> markerRef(marker);
    // Taken before the destruction, since lookup by id stops working afterwards. This shared_ptr
    // keeps the Marker's memory valid for the checks at the end.
    std::shared_ptr<Marker> strong = Object::Find<Marker>(markerId);
    ASSERT_TRUE(strong);

    // Only the root is destroyed. The child and its Marker must go with it.
    Object::Destroy(parent);
    // Deferred: still alive until the end of the frame.
    EXPECT_TRUE(parentRef);
    EXPECT_EQ(Object::FindObjectFromInstanceID(parentId).get(), parent);

    Engine::Step(0.1f);
    EXPECT_FALSE(parentRef);
    EXPECT_FALSE(markerRef);
    EXPECT_EQ(Object::FindObjectFromInstanceID(parentId), nullptr);
    EXPECT_EQ(Object::FindObjectFromInstanceID(markerId), nullptr);
    // A strong holder keeps the memory but sees a destroyed object.
    EXPECT_FALSE(IsAlive(strong));
    EXPECT_EQ(strong->gameObject(), nullptr);
    EXPECT_EQ(GameObject::Find("parent"), nullptr);
}

TEST_F(EngineFixture, DestroyImmediateActsAtOnce) {
    auto* go = GameObject::Create("x");
    Ref<GameObject> ref(go);
    Object::DestroyImmediate(go);
    EXPECT_FALSE(ref);
    // Checked before any step, so the object has already left the scene's root list.
    EXPECT_EQ(SceneManager::GetActiveScene()->rootCount(), 0);
    // Destroying again is harmless.
    Object::Destroy(ref.get());
    Engine::Step(0.1f);
}

TEST_F(EngineFixture, InstanceIdsAreUniqueAndNonZero) {
    auto* a = GameObject::Create("a");
    auto* b = GameObject::Create("b");
    EXPECT_NE(a->GetInstanceID(), 0);
    EXPECT_NE(a->GetInstanceID(), b->GetInstanceID());
    // A transform is an object in its own right, with an id different from its owner's.
    EXPECT_NE(a->transform()->GetInstanceID(), a->GetInstanceID());
}

TEST_F(EngineFixture, FindByNameAndPath) {
    auto* canvas = GameObject::Create("Canvas");
    auto* splash = GameObject::Create("LoginSplashView", canvas->transform());
    auto* bar = GameObject::Create("Bar", splash->transform());
    // Gives the path "LoginSplashView/Bar" a matching root that has no Bar child. The lookup must
    // then fail and not fall back to the nested object of the same name.
    GameObject::Create("LoginSplashView"); // a root of the same name

    EXPECT_EQ(GameObject::Find("Canvas/LoginSplashView"), splash);
    EXPECT_EQ(GameObject::Find("/Canvas/LoginSplashView/Bar"), bar);
    // A name without a slash is matched at any depth, while a path starts at a root, with or
    // without a leading slash.
    EXPECT_EQ(GameObject::Find("Bar"), bar);
    EXPECT_EQ(GameObject::Find("Canvas/Missing"), nullptr);
    EXPECT_EQ(GameObject::Find("LoginSplashView/Bar"), nullptr); // first segment is a root
    EXPECT_EQ(canvas->transform()->Find("LoginSplashView/Bar"), bar->transform());

    splash->SetActive(false);
    EXPECT_EQ(GameObject::Find("Canvas/LoginSplashView"), nullptr);
    // Bar is active itself, but its parent is not, and that is enough to hide it from the search.
    EXPECT_EQ(GameObject::Find("Bar"), nullptr);
}

TEST_F(EngineFixture, FindObjectsOfTypeSkipsInactiveUnlessAsked) {
    auto* a = GameObject::Create("a");
    auto* b = GameObject::Create("b");
    a->AddComponent<Marker>();
    b->AddComponent<Marker>();
    b->SetActive(false);
    // The default search returns just the Marker on a, because b is inactive. Passing true
    // includes both.
    EXPECT_EQ(GameObject::FindObjectsOfType<Marker>().size(), 1u);
    EXPECT_EQ(GameObject::FindObjectsOfType<Marker>(true).size(), 2u);
    EXPECT_EQ(GameObject::FindObjectOfType<Marker>()->gameObject(), a);
}

TEST_F(EngineFixture, ScenesSingleAdditiveAndDontDestroyOnLoad) {
    SceneManager::RegisterScene("Start", [](Scene&) { GameObject::Create("StartObj"); });
    SceneManager::RegisterScene("Battle", [](Scene&) { GameObject::Create("BattleObj"); });
    SceneManager::RegisterScene("Hud", [](Scene&) { GameObject::Create("HudObj"); });

    Scene* start = SceneManager::LoadScene("Start");
    ASSERT_NE(start, nullptr);
    auto* keeper = GameObject::Create("Keeper");
    auto* kept = GameObject::Create("KeptChild", keeper->transform());
    // Called on the child on purpose: the whole hierarchy moves, so Keeper and KeptChild both
    // survive the next load.
    DontDestroyOnLoad(kept); // moves its root
    EXPECT_EQ(keeper->scene(), SceneManager::DontDestroyOnLoadScene());

    Ref<GameObject> startObj(GameObject::Find("StartObj"));
    Scene* battle = SceneManager::LoadScene("Battle");
    // The old scene's objects are checked after a full frame, when deferred destruction has been
    // carried out.
    Engine::Step(0.1f);
    EXPECT_FALSE(startObj);
    EXPECT_EQ(SceneManager::GetActiveScene(), battle);
    EXPECT_NE(GameObject::Find("Keeper/KeptChild"), nullptr);

    SceneManager::LoadScene("Hud", LoadSceneMode::Additive);
    // An additive load leaves the active scene unchanged.
    EXPECT_EQ(SceneManager::GetActiveScene(), battle);
    EXPECT_NE(GameObject::Find("BattleObj"), nullptr);
    EXPECT_NE(GameObject::Find("HudObj"), nullptr);
    // Battle and Hud. The scene holding Keeper is not included in the count.
    EXPECT_EQ(SceneManager::sceneCount(), 2);

    ConsoleCapture console;
    EXPECT_EQ(SceneManager::LoadScene("Nowhere"), nullptr);
    EXPECT_TRUE(console.Contains("Nowhere"));
}

TEST_F(EngineFixture, AsyncSceneLoadCompletesInAFrame) {
    SceneManager::RegisterScene("Later", [](Scene&) { GameObject::Create("LaterObj"); });
    auto op = SceneManager::LoadSceneAsync("Later");
    ASSERT_TRUE(op);
    // Set before the first step, because otherwise the load could finish in that step. While it is
    // false, progress holds at 0.9 and the scene's objects are not expected yet.
    op->allowSceneActivation = false;
    Engine::Step(0.1f);
    EXPECT_FALSE(op->isDone());
    EXPECT_FLOAT_EQ(op->progress(), 0.9f);
    op->allowSceneActivation = true;
    Engine::Step(0.1f);
    EXPECT_TRUE(op->isDone());
    EXPECT_NE(GameObject::Find("LaterObj"), nullptr);
}

} // namespace
