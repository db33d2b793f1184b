/*
 * Checks the splash screen's progress display, the root object that survives scene changes, and
 * the three singleton helpers. The fixture resets the engine and builds a small splash tree by
 * hand, with the references that a scene would normally supply. Tests call the view directly or
 * step the engine so that Start and pending destruction can run. Scenes are then loaded to see
 * which objects remain. Creation counters are static and outlive a test, so tests set them to zero
 * before use.
 */
#include "boot/DontDestroy.h"
#include "boot/LoginSplashView.h"
#include "boot/Singleton.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Transform.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

#include <gtest/gtest.h>

using namespace engine;

namespace splash_test {

class SoundThing : public kest::EngineSingleton<SoundThing> {
public:
    // Counts constructions, so a test can tell a reused instance from a newly made one.
    static inline int created = 0;
    SoundThing() { ++created; }
};
KEST_TYPE(SoundThing, (kest::EngineSingleton<SoundThing>), ())

class Registry : public kest::EngineNormalSingleton<Registry> {};

// Not an engine component, so it exercises the singleton helper that needs no game object.
struct Plain {
    static inline int created = 0;
    Plain() { ++created; }
};

} // namespace splash_test

namespace {

using kest::DontDestroy;
using kest::LoginSplashView;

class SplashAndRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        // The tree is Canvas, then LoginSplashView, which holds updateRoot and startTxt. The bar
        // and its text sit under updateRoot.
        auto* canvas = GameObject::CreateUI("Canvas");
        auto* view = GameObject::CreateUI("LoginSplashView", canvas->transform());
        splash = view->AddComponent<LoginSplashView>();
        auto* root = GameObject::CreateUI("updateRoot", view->transform());
        // The root starts hidden and the text starts as "stale", so InitProgress has something
        // visible to change.
        root->SetActive(false);
        auto* start = GameObject::CreateUI("startTxt", view->transform());
        auto* bar = GameObject::CreateUI("bar", root->transform())->AddComponent<Image>();
        auto* text = GameObject::CreateUI("barTxt", root->transform())->AddComponent<Text>();
        text->text = "stale";
        // The view finds its widgets through these references and not by name, so a widget that is
        // not assigned here is missing for it.
        splash->updateRoot = Ref<GameObject>(root);
        splash->startTxt = Ref<GameObject>(start);
        splash->updateProgress = Ref<Image>(bar);
        splash->updateProgressTxt = Ref<Text>(text);
    }
    void TearDown() override { Engine::Reset(); }
    LoginSplashView* splash = nullptr;
};

TEST_F(SplashAndRootTest, InitProgressShowsAnEmptyBar) {
    // Starting from a partly filled bar shows that InitProgress resets the fill and does not rely
    // on a fresh widget.
    splash->updateProgress->set_fillAmount(0.7f);
    splash->InitProgress();
    EXPECT_TRUE(splash->updateRoot->activeSelf());
    EXPECT_FALSE(splash->startTxt->activeSelf());
    EXPECT_FLOAT_EQ(splash->updateProgress->fillAmount(), 0.0f);
    EXPECT_EQ(splash->updateProgressTxt->text, "");
    EXPECT_EQ(GameObject::Find("Canvas/LoginSplashView"), splash->gameObject());
}

TEST_F(SplashAndRootTest, ProgressTextAndFill) {
    struct Case {
        double cur, total;
        int state;
        const char* text;
        float fill;
    };
    // State 1 shows amounts in units of 1048576 bytes with two decimals, so 1835008 becomes 1.75M.
    // The other states show a whole percentage that is cut, not rounded: 99.99 gives 99%. The fill
    // keeps the exact fraction. A total of 0 gives 0% and an empty bar instead of a division by
    // zero.
    const Case cases[] = {
        {1048576, 2097152, 1, "1.00M/2.00M", 0.5f},
        {1048576, 2097152, 2, "50%", 0.5f},
        {1835008, 3670016, 1, "1.75M/3.50M", 0.5f},
        {42.9, 100, 0, "42%", 0.429f},
        {99.99, 100, 3, "99%", 0.9999f},
        {0, 1048576, 1, "0.00M/1.00M", 0.0f},
        {5, 0, 2, "0%", 0.0f}, // nothing to download yet
    };
    for (const auto& c : cases) {
        // Adds the expected text to a failure message, so the failing row can be identified.
        SCOPED_TRACE(c.text);
        splash->ShowProgressValue(c.cur, c.total, c.state);
        EXPECT_EQ(splash->updateProgressTxt->text, c.text);
        EXPECT_NEAR(splash->updateProgress->fillAmount(), c.fill, 1e-6);
    }
    // The patterns come from the scene and may be changed.
    splash->hint2 = "进度 {0}%";
    // 1 of 4 is 25 percent, placed into the changed pattern, so state 2 must read hint2 at each
    // call.
    splash->ShowProgressValue(1, 4, 2);
    EXPECT_EQ(splash->updateProgressTxt->text, "进度 25%");
    // Placeholders are filled by index, not by order of appearance. One without a matching
    // argument stays in the text.
    EXPECT_EQ(LoginSplashView::Format("{1}/{0} {2}", "a", "b"), "b/a {2}");
}

TEST_F(SplashAndRootTest, MissingWidgetsAreSkipped) {
    // Two kinds of missing widget are covered: a reference that was emptied, and below it one
    // whose object was destroyed while the view still refers to it.
    splash->updateProgress.reset();
    Object::DestroyImmediate(splash->updateProgressTxt->gameObject());
    splash->InitProgress();
    splash->ShowProgressValue(1, 2, 1);
    // The widgets that are left must still be updated, so the root is shown although the bar and
    // text are gone.
    EXPECT_TRUE(splash->updateRoot->activeSelf());
}

TEST_F(SplashAndRootTest, PersistentRootKeepsManagersAcrossScenes) {
    SceneManager::RegisterScene("Next", [](Scene&) { GameObject::Create("NextObj"); });
    auto* rootGo = GameObject::Create("DontDestroy");
    // isParent must be set before the first Step, because Start reads it to decide whether this
    // object becomes ParentRoot.
    rootGo->AddComponent<DontDestroy>()->isParent = true;
    Engine::Step(0.1f); // Start
    ASSERT_TRUE(DontDestroy::ParentRoot);
    EXPECT_EQ(DontDestroy::ParentRoot.get(), rootGo->transform());

    auto* manager = GameObject::Create("ResourceManager");
    DontDestroy::NotDestroy(manager);
    // NotDestroy keeps the manager by placing it under the persistent root, so it survives
    // together with that root.
    EXPECT_EQ(manager->transform()->parent(), rootGo->transform());

    // A Ref turns false once its object is destroyed, so it can be tested after the scene change,
    // where a raw pointer could not.
    Ref<GameObject> splashRef(splash->gameObject());
    SceneManager::LoadScene("Next");
    Engine::Step(0.1f);
    EXPECT_FALSE(splashRef);
    EXPECT_NE(GameObject::Find("DontDestroy/ResourceManager"), nullptr);
    EXPECT_NE(GameObject::Find("NextObj"), nullptr);

    // A plain DontDestroy survives too, without becoming the root.
    auto* other = GameObject::Create("Other");
    other->AddComponent<DontDestroy>();
    Engine::Step(0.1f);
    SceneManager::LoadScene("Next");
    EXPECT_NE(GameObject::Find("Other"), nullptr);
    EXPECT_EQ(DontDestroy::ParentRoot.get(), rootGo->transform());
}

TEST_F(SplashAndRootTest, NotDestroyWithoutRootStillKeepsTheObject) {
    // ParentRoot is static, so it is emptied here to make sure that no root is available.
    DontDestroy::ParentRoot.reset();
    SceneManager::RegisterScene("Next", [](Scene&) {});
    auto* manager = GameObject::Create("Lonely");
    DontDestroy::NotDestroy(manager);
    SceneManager::LoadScene("Next");
    EXPECT_NE(GameObject::Find("Lonely"), nullptr);
}

TEST_F(SplashAndRootTest, EngineSingletonIsCreatedOnceUnderItsFullName) {
    using splash_test::SoundThing;
    SoundThing::created = 0;
    SoundThing* first = SoundThing::Instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, SoundThing::Instance());
    EXPECT_EQ(SoundThing::created, 1);
    // The object's name is the namespace with a capital first letter, a dot and the type name. The
    // registry lookup below uses the short name instead.
    EXPECT_EQ(first->gameObject()->name(), "Splash_test.SoundThing");
    EXPECT_EQ(first->gameObject()->scene(), SceneManager::DontDestroyOnLoadScene());
    EXPECT_EQ(GameObject::FindObjectsOfType<SoundThing>().size(), 1u);
    // Registered through a template base, the chain still reaches Behaviour.
    EXPECT_TRUE(TypeRegistry::Find("SoundThing")->IsA("Behaviour"));

    // Destroyed: the next read makes a new one.
    Object::Destroy(first->gameObject());
    // Destroy does not act at once as DestroyImmediate does, so a frame has to pass before
    // Instance can notice that the object is gone.
    Engine::Step(0.1f);
    EXPECT_NE(SoundThing::Instance(), nullptr);
    EXPECT_EQ(SoundThing::created, 2);
}

TEST_F(SplashAndRootTest, NormalSingletonPrefersTheSceneComponent) {
    using splash_test::Registry;
    auto* holder = GameObject::Create("Holder");
    auto* existing = holder->AddComponent<Registry>();
    // A component already in the scene is returned as it is. Its object also stays in the active
    // scene and is not moved to the persistent one.
    EXPECT_EQ(Registry::Instance(), existing);
    EXPECT_EQ(holder->scene(), SceneManager::GetActiveScene());

    using splash_test::Plain;
    Plain::created = 0;
    Plain& a = kest::Singleton<Plain>::Instance();
    EXPECT_EQ(&a, &kest::Singleton<Plain>::Instance());
    // The counter was zeroed before the first access, so 1 means the object was built on demand
    // and then shared.
    EXPECT_EQ(Plain::created, 1);
}

} // namespace
