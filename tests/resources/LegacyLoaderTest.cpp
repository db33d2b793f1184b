/*
 * Exercises the registry that hands out integer ids for engine objects, the per-path asset loaders
 * with their use counts, and the reflected field of TemplateLinker. ObjectMgr and its removeList
 * are static, so the fixture empties both around every test. The two halves meet in the loader
 * test: paths loaded through ResMgr are also given to ObjectMgr, which answers with ids for copies
 * or for the assets themselves. An id of 0 stands for no object.
 */
#include <gtest/gtest.h>

#include "engine/core/GameObject.h"
#include "resources/ObjectMgr.h"
#include "resources/ResMgr.h"
#include "resources/TemplateLinker.h"
#include "tests/resources/ResourceFixture.h"

namespace kest {
namespace {

using namespace kest::testing;

class LegacyLoaderTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Records left by another test would upset the pool size and the debug text, which are
        // compared exactly.
        ObjectMgr::DestroyInstance();
        ObjectMgr::removeList.clear();
    }
    void TearDown() override {
        ObjectMgr::DestroyInstance();
        ObjectMgr::removeList.clear();
        EngineTest::TearDown();
    }
};

TEST_F(LegacyLoaderTest, RegistryAddsOnceAndDestroysSetAsideObjects) {
    auto* go = engine::GameObject::Create("thing");
    const int id = ObjectMgr::AddObj(go);
    EXPECT_EQ(id, go->GetInstanceID());
    // Adding is idempotent: the id is the object's instance id, so a second call returns the same
    // id and the pool still holds one record.
    EXPECT_EQ(ObjectMgr::AddObj(go), id);
    EXPECT_EQ(ObjectMgr::Instance().recordPool.size(), 1u);
    EXPECT_EQ(ObjectMgr::GetObj(id).get(), go);
    EXPECT_EQ(ObjectMgr::AddObj(static_cast<engine::Object*>(nullptr)), 0);

    // The second argument decides what happens to the object: true sets it aside for a later
    // Destroy, false just forgets it.
    EXPECT_TRUE(ObjectMgr::RemoveObj(id, true));
    EXPECT_EQ(ObjectMgr::GetObj(id), nullptr);
    // The id has already left the pool, so removal reports false, yet the set-aside entry is not
    // affected by this call.
    EXPECT_FALSE(ObjectMgr::RemoveObj(id, false));
    // Set aside: Destroy still finds it.
    EXPECT_TRUE(ObjectMgr::Destroy(id));
    EXPECT_TRUE(go->IsDestroyed());
    EXPECT_FALSE(ObjectMgr::Destroy(id));

    auto* other = engine::GameObject::Create("other");
    const int otherId = ObjectMgr::AddObj(other);
    EXPECT_TRUE(ObjectMgr::RemoveObj(otherId, false));
    EXPECT_FALSE(ObjectMgr::Destroy(otherId)); // neither registered nor set aside
    EXPECT_FALSE(other->IsDestroyed());
    // Registering the object again makes its id known to Destroy once more.
    ObjectMgr::AddObj(other);
    EXPECT_TRUE(ObjectMgr::Destroy(otherId));
    EXPECT_TRUE(other->IsDestroyed());
}

TEST_F(LegacyLoaderTest, DelegatePoolAndDebugInfo) {
    auto* go = engine::GameObject::Create("named");
    const int id = ObjectMgr::AddObj(go);
    int hits = 0;
    const auto token = ObjectMgr::Instance().recordDelegatePool.AddObj(
        ObjectMgr::Delegate(std::function<void()>([&] { ++hits; })));
    // any_cast needs the exact stored type, std::function<void()>; naming any other type would
    // throw. The lambda holds hits by reference, so calling a copy still raises the counter.
    std::any_cast<std::function<void()>>(ObjectMgr::Instance().recordDelegatePool.GetObj(token))();
    EXPECT_EQ(hits, 1);
    const std::string text = ObjectMgr::DebugInfo();
    // The colon after DebugObjInfo is the full-width character, and the text is compared byte for
    // byte, so an ASCII colon would fail.
    EXPECT_TRUE(text.starts_with("  DebugObjInfo：  size: 1\n  DebugObjInfo： " +
                                 std::to_string(id) + " => named"))
        << text;
    EXPECT_NE(text.find("\n LuaManager recordDelegatePool :"), std::string::npos);
}

TEST_F(LegacyLoaderTest, PathNormalisation) {
    const std::pair<const char*, const char*> cases[] = {
        {"Assets/Resources/UI/Panel.prefab", "UI/Panel"},
        {"Assets/Resources/a.b/c.txt", "a.b/c"},
        {"Assets/Resources/noext", "noext"},
        {"Assets/Other/x.prefab", "Assets/Other/x.prefab"},
        {"materials/spritegray", "materials/spritegray"},
    };
    // Only paths under Assets/Resources/ are changed: the prefix goes, and so does the extension
    // of the last part. In a.b/c.txt the dot in the folder name survives, giving a.b/c. Any other
    // path keeps its extension too.
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(ResMgr::toRelatePath(in), out) << in;
    }
}

TEST_F(LegacyLoaderTest, LoadersCacheTheirAssetAndCountUses) {
    const fs::path out = Pack(
        temp_, "res",
        {{"resources/ui/panel.prefab", R"({"name": "Panel"})"}, {"resources/ui/note.txt", "note"}});
    engine::Resources::SetBuiltinBundle((out / "resources.bundle").string());
    ResMgr mgr;
    // Constructing a ResMgr makes it the one that Main returns.
    EXPECT_EQ(ResMgr::Main(), &mgr);

    // LoadAsset returns the normalised path, which is the key for GetAssetLoader. The full path
    // here and the plain "ui/note" below therefore reach the same loader and raise one count to 2.
    const std::string path = mgr.LoadAsset("Assets/Resources/ui/note.txt", false, "");
    EXPECT_EQ(path, "ui/note");
    AssetLoader* loader = mgr.GetAssetLoader(path);
    ASSERT_NE(loader, nullptr);
    auto first = loader->asset;
    EXPECT_EQ(TextOf(first), "note");
    EXPECT_EQ(loader->useCount, 1);
    mgr.LoadAsset("ui/note", false, "");
    EXPECT_EQ(loader->asset, first);
    EXPECT_EQ(loader->useCount, 2);
    EXPECT_TRUE(loader->Unload());
    EXPECT_TRUE(loader->Unload());
    // Third unload against two loads: the count stops at 0 instead of going negative, and the
    // asset stays cached.
    EXPECT_TRUE(loader->Unload());
    EXPECT_EQ(loader->useCount, 0);
    EXPECT_EQ(loader->asset, first);

    // A type that does not match loads nothing and counts nothing.
    mgr.LoadAsset("ui/panel", false, R"({"specifytype": "TextAsset"})");
    EXPECT_EQ(mgr.GetAssetLoader("ui/panel")->asset, nullptr);
    EXPECT_EQ(mgr.GetAssetLoader("ui/panel")->useCount, 0);
    // Options that do not parse are ignored and the load proceeds without a type filter. It also
    // shows that the failed load above did not leave the path stuck on null.
    mgr.LoadAsset("ui/panel", false, "not json");
    ASSERT_NE(mgr.GetAssetLoader("ui/panel")->asset, nullptr);

    // Instantiate registers a new copy, whereas AddAsset registers the loaded asset itself and
    // leaves its id in the loader's objid.
    const int copy = ObjectMgr::Instantiate("ui/panel");
    ASSERT_NE(copy, 0);
    EXPECT_EQ(ObjectMgr::GetObj(copy)->name(), "Panel");
    const int asset = ObjectMgr::AddAsset("ui/panel");
    EXPECT_EQ(asset, mgr.GetAssetLoader("ui/panel")->asset->GetInstanceID());
    EXPECT_EQ(mgr.GetAssetLoader("ui/panel")->objid, asset);
    EXPECT_EQ(ObjectMgr::Instantiate("ui/none"), 0);
    EXPECT_TRUE(mgr.UnLoadAsset("ui/panel", false, ""));
}

TEST_F(LegacyLoaderTest, TemplateLinkerIsKnownByItsFieldName) {
    const engine::TypeInfo* info = engine::TypeRegistry::Find("TemplateLinker");
    ASSERT_NE(info, nullptr);
    // "template" is a C++ keyword, so the member is called template_ while the registry knows it
    // by the name that content uses.
    EXPECT_NE(info->FindField("template"), nullptr);
    auto* go = engine::GameObject::Create("linker");
    auto* linker = go->AddComponent<TemplateLinker>();
    auto target = std::make_shared<engine::TextAsset>("t", std::vector<std::uint8_t>{});
    // The reference carries only an instance id, which is resolved back to the object; target has
    // to stay alive until then.
    EXPECT_TRUE(engine::TypeRegistry::SetField(
        *linker, "template", engine::Value(engine::ObjectRef{target->GetInstanceID()})));
    EXPECT_EQ(linker->template_, target);
}

} // namespace
} // namespace kest
