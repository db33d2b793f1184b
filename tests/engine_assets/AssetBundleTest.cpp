/*
 * Opens bundles produced by a shared packing step and checks what comes out of them: typed assets,
 * prefabs, scenes, the manifest and built-in resources. Loaded bundles are tracked globally, and
 * references between assets resolve only through bundles that are open, so many tests open
 * dependencies first and every test ends with an engine reset. Asynchronous requests finish when
 * the engine steps a frame or when their result is read early. The tests also pin down who keeps
 * an asset alive once its bundle is unloaded.
 */
#include <gtest/gtest.h>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/AudioClip.h"
#include "engine/assets/DataAsset.h"
#include "engine/assets/Font.h"
#include "engine/assets/Material.h"
#include "engine/assets/Resources.h"
#include "engine/assets/SpriteAtlas.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/ZipDirectory.h"
#include "engine/core/Application.h"
#include "engine/core/Component.h"
#include "engine/core/Debug.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "tests/engine_assets/AssetFixture.h"

namespace engine::assettest {

// A record type known through its description: loading an asset of this type fills the members by
// field name, with the icon coming from a reference to a texture in another bundle.
struct TestConfig : ScriptableObject {
    int StartupFPS = 0;
    std::string title;
    std::shared_ptr<Texture2D> icon;
};
KEST_TYPE(TestConfig, (ScriptableObject), (StartupFPS, title, icon))

class SpriteHolder : public Behaviour {
public:
    // Filled while a prefab is instantiated, from an asset reference stored in the prefab's data.
    std::shared_ptr<Sprite> sprite;
    std::string label;
};
KEST_TYPE(SpriteHolder, (Behaviour), (sprite, label))

} // namespace engine::assettest

namespace engine {
namespace {

using assettest::SpriteHolder;
using assettest::TestConfig;
using testing::Packed;
using testing::ReadAll;

// Advances the engine by a sixtieth of a second, which is also what lets pending asynchronous
// requests complete.
void NextFrame() {
    Engine::Step(1.0f / 60.0f);
}

// Unlike TestConfig this record has no field description. It states its type name by hand and is
// created by a factory that one of the tests registers.
struct Strings : ScriptableObject {
    static constexpr std::string_view kTypeName = "Strings";
    using ScriptableObject::ScriptableObject;
    std::string_view TypeName() const override { return kTypeName; }
    std::string first;
};

class AssetBundleTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a broken packing step is reported
    // with its own error instead of as a string of failed loads.
    void SetUp() override { ASSERT_TRUE(Packed().result.ok) << Packed().result.error; }
    void TearDown() override {
        Engine::Reset(); // also unloads every bundle
        EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
    }
    // Takes the bundle's name in the build output. The engine keeps the bundle open by itself, so
    // callers may drop the returned pointer and still rely on the bundle to resolve references.
    static std::shared_ptr<AssetBundle> Load(const std::string& name) {
        return AssetBundle::LoadFromFile(Packed().BundleFile(name).string());
    }
};

TEST_F(AssetBundleTest, EveryAssetKindLoadsWithItsValues) {
    auto lua = Load("assets/lua/main.txt");
    ASSERT_TRUE(lua);
    auto text = lua->LoadAsset<TextAsset>("assets/lua/main.txt");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "return 'main'");
    EXPECT_EQ(text->name(), "main");
    EXPECT_EQ(lua->LoadAsset("ASSETS/LUA/MAIN.TXT", "TextAsset"), text); // same object, any case

    auto res = Load("assets/res/icon.png");
    auto tex = res->LoadAsset<Texture2D>("assets/res/icon.png");
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->width(), 4);
    EXPECT_EQ(tex->height(), 2);
    // The far corner of the 4x2 image, where a wrong row length or a missing last row would show
    // up.
    EXPECT_EQ(tex->GetPixel(3, 1), 0x11223344u);
    // One path can hold several assets, told apart by the requested type. The sprite must use the
    // very texture object loaded above, not a second copy.
    auto sprite = res->LoadAsset<Sprite>("assets/res/icon.png");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->texture(), tex);
    EXPECT_EQ(sprite->rect().width, 4);
    EXPECT_EQ(sprite->pivot().x, 0.5f);

    auto atlasBundle = Load("assets/res/atlas/common/common.spriteatlas");
    auto atlas = atlasBundle->LoadAsset<SpriteAtlas>("assets/res/atlas/common/common.spriteatlas");
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->spriteCount(), 2);
    // Only size and colour are fixed here. The position is read from the sprite itself, so the
    // test does not depend on how the atlas was laid out.
    for (auto [name, w, h, color] : {std::tuple{"icon_gold", 8, 8, 0xFFD700FFu},
                                     std::tuple{"icon_silver", 6, 10, 0xC0C0C0FFu}}) {
        auto s = atlas->GetSprite(name);
        ASSERT_TRUE(s) << name;
        EXPECT_EQ(s->rect().width, w);
        EXPECT_EQ(s->rect().height, h);
        // Both corners of the rectangle hold the source image's colour.
        const int x = static_cast<int>(s->rect().x);
        const int y = static_cast<int>(s->rect().y);
        EXPECT_EQ(s->texture()->GetPixel(x, y), color) << name;
        // The rectangle's end is exclusive: with x = 0 and w = 8 the last column is 7, hence the
        // -1.
        EXPECT_EQ(s->texture()->GetPixel(x + w - 1, y + h - 1), color) << name;
    }
    EXPECT_FALSE(atlas->GetSprite("icon_copper"));

    auto clip = Load("assets/sounds/click.wav")->LoadAsset<AudioClip>("assets/sounds/click.wav");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->channels(), 2);
    EXPECT_EQ(clip->frequency(), 22050);
    EXPECT_FLOAT_EQ(clip->length(), 0.5f);

    auto font = Load("assets/fonts/main.ttf")->LoadAsset<Font>("assets/fonts/main.ttf");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->data().size(), 17u);

    // Opened along with the material's own bundle because the material only refers to its shader.
    // The texture it uses comes from the icon bundle opened earlier in this test.
    auto shaderBundle = Load("assets/shaders/gray.shader");
    auto matBundle = Load("assets/materials/gray.mat");
    auto mat = matBundle->LoadAsset<Material>("assets/materials/gray.mat");
    ASSERT_TRUE(mat);
    ASSERT_TRUE(mat->shader());
    EXPECT_EQ(mat->shader()->name(), "zevedad/SpriteGray");
    EXPECT_TRUE(mat->shader()->isSupported());
    // Looking the shader up by name must give the same object that the material holds.
    EXPECT_EQ(Shader::Find("zevedad/SpriteGray"), mat->shader());
    EXPECT_FLOAT_EQ(mat->GetFloat("_Amount"), 0.5f);
    EXPECT_EQ(mat->GetColor("_Color")[0], 1.0f);
    EXPECT_EQ(mat->GetVector("_Wave")[3], 4.0f);
    EXPECT_EQ(mat->GetTexture("_MainTex"), tex); // resolved in the dependency bundle
    EXPECT_TRUE(mat->IsKeywordEnabled("USE_GRAY"));

    // Asking for a type the asset does not have gives nothing.
    EXPECT_FALSE(lua->LoadAsset("assets/lua/main.txt", "Texture2D"));
    EXPECT_FALSE(lua->LoadAsset("assets/lua/other.txt"));
}

TEST_F(AssetBundleTest, FolderBundlePrefabsAndVariantDataAssets) {
    auto ui = Load("ui/common.bundle");
    ASSERT_TRUE(ui);
    EXPECT_EQ(ui->GetAllAssetNames(),
              (std::vector<std::string>{"assets/ui/button.prefab", "assets/ui/holder.prefab",
                                        "assets/ui/panel.prefab"}));
    EXPECT_FALSE(ui->isStreamedSceneAssetBundle());
    auto panel = ui->LoadAsset<Prefab>("assets/ui/panel.prefab");
    ASSERT_TRUE(panel);
    // Prefabs answer to the type name "GameObject" too.
    EXPECT_TRUE(ui->LoadAsset("assets/ui/panel.prefab", "GameObject"));
    const ObjectTemplate& root = panel->root();
    EXPECT_EQ(root.name, "Panel");
    ASSERT_EQ(root.components.size(), 1u);
    EXPECT_EQ(root.components[0].type, "Image");
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_FALSE(root.children[0].active);
    // Inside the template the sprite field is still a description of where the asset lives, down
    // to the sprite's name within its atlas. No sprite is loaded at this point.
    auto ref = AssetReference::From(root.components[0].fields.at("sprite"));
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->sprite, "icon_gold");

    // A reference resolves once the bundle that holds it is loaded.
    EXPECT_FALSE(ui->ResolveReference(*ref));
    Load("assets/res/atlas/common/common.spriteatlas");
    auto sprite = std::dynamic_pointer_cast<Sprite>(ui->ResolveReference(*ref));
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->name(), "icon_gold");

    // Both variants hold an asset under the same path, without the cn or en ending. They can be
    // open together, and each lookup goes to the bundle it is called on.
    auto cn = Load("assets/game/strings/strings.asset.cn");
    auto en = Load("assets/game/strings/strings.asset.en");
    ASSERT_TRUE(cn && en);
    // No factory is registered for "Strings" in this test, so the record arrives as a generic
    // DataAsset that keeps its type name and raw fields.
    auto enStrings = std::dynamic_pointer_cast<DataAsset>(
        en->LoadAsset("assets/game/strings/strings.asset", "Strings"));
    ASSERT_TRUE(enStrings);
    EXPECT_EQ(enStrings->dataType(), "Strings");
    EXPECT_EQ(enStrings->fields().at("Values").as_array()[0].as_string(), "hello");
    EXPECT_TRUE(cn->LoadAsset("assets/game/strings/strings.asset", "ScriptableObject"));
}

TEST_F(AssetBundleTest, DataAssetFactoryBuildsTheRecordType) {
    // Must be in place before the asset is loaded, since the factory is what turns the raw fields
    // into a Strings object. It signals failure by returning null with a message in error.
    DataAsset::RegisterFactory("Strings",
                               [](const std::string& name, const boost::json::object& fields,
                                  std::string* error) -> std::shared_ptr<Object> {
                                   const auto* values = fields.if_contains("Values");
                                   // A missing list, a value of another kind and an empty list are
                                   // all turned away here, because element 0 is read without a
                                   // further check.
                                   if (values == nullptr || !values->is_array() ||
                                       values->as_array().empty()) {
                                       *error = "no values";
                                       return nullptr;
                                   }
                                   auto s = std::make_shared<Strings>(name);
                                   s->first = std::string(values->as_array()[0].as_string());
                                   return s;
                               });
    auto en = Load("assets/game/strings/strings.asset.en");
    auto strings = en->LoadAsset<Strings>("assets/game/strings/strings.asset");
    // Removed before the assertion below: a failing ASSERT leaves the function at once, and the
    // factory would then stay registered for later tests.
    DataAsset::UnregisterFactory("Strings");
    ASSERT_TRUE(strings);
    EXPECT_EQ(strings->first, "hello");
    // The object's name is the file name without folder or extension.
    EXPECT_EQ(strings->name(), "strings");
}

TEST_F(AssetBundleTest, PrefabInstantiatesWithItsAssetReferences) {
    // Opened first so that the holder's sprite reference has a bundle to resolve in when the
    // prefab is instantiated.
    Load("assets/res/atlas/common/common.spriteatlas");
    auto prefab = Load("ui/common.bundle")->LoadAsset<Prefab>("assets/ui/holder.prefab");
    ASSERT_TRUE(prefab);
    GameObject* copy = prefab->Instantiate();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), "Holder");
    auto* holder = copy->GetComponent<SpriteHolder>();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->label, "gold");
    ASSERT_TRUE(holder->sprite);
    EXPECT_EQ(holder->sprite->name(), "icon_gold");
    ASSERT_EQ(copy->transform()->childCount(), 1);
    EXPECT_EQ(copy->transform()->GetChild(0)->gameObject()->name(), "Child");
    // The prefab is a reusable template, so each call builds a fresh tree. Under the first copy
    // this raises the child count from 1 to 2.
    EXPECT_NE(prefab->Instantiate(copy->transform()), nullptr); // a second copy, as a child
    EXPECT_EQ(copy->transform()->childCount(), 2);
}

TEST_F(AssetBundleTest, RegisteredRecordTypesFillFromTheirFields) {
    // Holds the texture that the record's icon field refers to.
    Load("assets/res/icon.png");
    auto bundle = Load("assets/config/test.asset");
    // Has to exist before the load, because the message about the unknown field is written while
    // the record is being filled. Such a field is reported but does not make the load fail.
    ConsoleCapture console;
    auto config = bundle->LoadAsset<TestConfig>("assets/config/test.asset");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->StartupFPS, 30);
    EXPECT_EQ(config->title, "T");
    ASSERT_TRUE(config->icon);
    EXPECT_EQ(config->icon->width(), 4);
    EXPECT_TRUE(console.Contains("has no field unknown"));
    EXPECT_TRUE(bundle->LoadAsset("assets/config/test.asset", "ScriptableObject"));
}

TEST_F(AssetBundleTest, SceneBundleListsItsScenes) {
    auto scenes = Load("assets/scenes/battle.scene");
    ASSERT_TRUE(scenes);
    EXPECT_TRUE(scenes->isStreamedSceneAssetBundle());
    // A scene bundle lists its content as scene paths and leaves the asset names empty.
    EXPECT_EQ(scenes->GetAllScenePaths(), std::vector<std::string>{"assets/scenes/battle.scene"});
    EXPECT_TRUE(scenes->GetAllAssetNames().empty());
    // Searches the open bundles by the scene's short name, without folder or extension.
    auto scene = AssetBundle::FindSceneAsset("battle");
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->roots().size(), 2u);
    EXPECT_EQ(scene->roots()[1].children[0].name, "Weapon");

    // The scene manager loads the bundle's scene by path or by name.
    ASSERT_TRUE(SceneManager::HasScene("assets/scenes/battle.scene"));
    ASSERT_NE(SceneManager::LoadScene("battle"), nullptr);
    EXPECT_NE(GameObject::Find("Hero/Weapon"), nullptr);
    // Additive keeps the scene loaded just before, which is why two scenes are counted after the
    // frame.
    auto op = SceneManager::LoadSceneAsync("assets/scenes/battle.scene", LoadSceneMode::Additive);
    NextFrame();
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(SceneManager::sceneCount(), 2);
}

TEST_F(AssetBundleTest, ManifestGivesDependenciesHashesAndVariants) {
    auto main = Load("main");
    ASSERT_TRUE(main);
    auto manifest = main->LoadAsset<AssetBundleManifest>("AssetBundleManifest");
    ASSERT_TRUE(manifest);
    // Passing false closes the bundle but leaves the assets taken from it alive, so the manifest
    // can be queried for the rest of the test.
    main->Unload(false);
    EXPECT_FALSE(manifest->IsDestroyed());

    EXPECT_EQ(manifest->GetDirectDependencies("ui/common.bundle"),
              (std::vector<std::string>{"assets/materials/gray.mat",
                                        "assets/res/atlas/common/common.spriteatlas"}));
    // Follows dependencies of dependencies: the two direct ones are joined by the shader and the
    // icon, which the material uses. The result is sorted before comparing so that its order does
    // not matter.
    auto all = manifest->GetAllDependencies("ui/common.bundle");
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"assets/materials/gray.mat",
                                             "assets/res/atlas/common/common.spriteatlas",
                                             "assets/res/icon.png", "assets/shaders/gray.shader"}));
    EXPECT_TRUE(manifest->GetAllDependencies("assets/lua/main.txt").empty());
    EXPECT_EQ(manifest->GetAllAssetBundlesWithVariant(),
              (std::vector<std::string>{"assets/game/strings/strings.asset.cn",
                                        "assets/game/strings/strings.asset.en"}));
    const auto bundles = manifest->GetAllAssetBundles();
    EXPECT_NE(std::find(bundles.begin(), bundles.end(), "assets/lua/main.txt"), bundles.end());
    const auto* built = Packed().Bundle("assets/lua/main.txt");
    ASSERT_TRUE(built);
    // The manifest must carry the same hash that the packing step reported for this bundle.
    EXPECT_EQ(manifest->GetAssetBundleHash("assets/lua/main.txt").ToString(), built->hash);
    EXPECT_TRUE(manifest->GetAssetBundleHash("assets/lua/main.txt").isValid());
    // An unknown bundle name gives an invalid hash, so callers have to test isValid.
    EXPECT_FALSE(manifest->GetAssetBundleHash("nothing").isValid());
}

TEST_F(AssetBundleTest, LoadsAtItsOffsetInsideThePackageInsideTheAppArchive) {
    const std::string app = Packed().app.string();
    std::uint64_t pkgOffset = 0;
    std::uint64_t pkgSize = 0;
    // Finds where the package begins inside the app archive and how long it is, handing both back
    // through the last two arguments.
    ASSERT_TRUE(LocateStoredZipEntry(app, "main.pkg", pkgOffset, pkgSize));
    auto file = FileByteSource::Open(app, 0, std::nullopt);
    // Shifts the origin to the start of the package, so offsets read from the inner directory
    // count from there and not from the start of the app file.
    auto pkg = std::make_shared<SubByteSource>(file, pkgOffset, pkgSize);
    auto dir = ZipDirectory::Read(*pkg);
    ASSERT_TRUE(dir);
    const ZipEntry* entry = dir->Find("assets/lua/main.txt");
    // Only an entry stored without compression can be read in place by offset.
    ASSERT_TRUE(entry && entry->IsStored());
    // In a ZIP file a local header with a name of varying length comes before an entry's bytes, so
    // the start of the data has to be worked out from the file.
    auto data = ZipDirectory::DataOffset(*pkg, *entry);
    ASSERT_TRUE(data);

    // The inner offset is relative to the package, so both are added: a package at byte 1000 with
    // data at byte 200 inside it would mean opening at 1200.
    auto bundle = AssetBundle::LoadFromFile(app, pkgOffset + *data);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("assets/lua/main.txt")->text(), "return 'main'");
}

TEST_F(AssetBundleTest, AsyncLoadsCompleteNextFrameOrWhenReadEarly) {
    auto request =
        AssetBundle::LoadFromFileAsync(Packed().BundleFile("assets/lua/main.txt").string());
    EXPECT_FALSE(request->isDone());
    // Updating the queue alone is not enough. The request completes only once a new frame has
    // begun.
    AssetLoadQueue::Update(); // same frame: still pending
    EXPECT_FALSE(request->isDone());
    bool fired = false;
    // Attached while the request is still pending, so the next frame has to both finish it and run
    // the callback.
    request->OnCompleted([&](AsyncOperation&) { fired = true; });
    NextFrame();
    ASSERT_TRUE(request->isDone());
    EXPECT_TRUE(fired);
    auto bundle = request->assetBundle();
    ASSERT_TRUE(bundle);

    auto assetRequest = bundle->LoadAssetAsync("assets/lua/main.txt", "TextAsset");
    EXPECT_FALSE(assetRequest->isDone());
    NextFrame();
    ASSERT_TRUE(assetRequest->isDone());
    EXPECT_TRUE(std::dynamic_pointer_cast<TextAsset>(assetRequest->asset()));

    // Reading early finishes at once.
    auto early =
        AssetBundle::LoadFromMemoryAsync(ReadAll(Packed().BundleFile("assets/res/icon.png")));
    auto icon = early->assetBundle();
    EXPECT_TRUE(early->isDone());
    ASSERT_TRUE(icon);
    auto all = icon->LoadAllAssetsAsync();
    // Reading the list forces completion in the same way, which is why nothing remains pending
    // afterwards.
    EXPECT_EQ(all->allAssets().size(), 2u); // texture and sprite
    EXPECT_EQ(AssetLoadQueue::PendingCount(), 0);

    // A failed load still becomes done. Callers must check the bundle itself, because isDone says
    // nothing about success.
    auto missing = AssetBundle::LoadFromFileAsync("/nonexistent/bundle");
    NextFrame();
    EXPECT_TRUE(missing->isDone());
    EXPECT_FALSE(missing->assetBundle());
}

TEST_F(AssetBundleTest, UnloadAndTheUnusedAssetSweep) {
    auto res = Load("assets/res/icon.png");
    auto tex = res->LoadAsset<Texture2D>("assets/res/icon.png");
    // Held weakly so that the test does not keep the sprite alive. Whether it has expired then
    // shows if anything else still owns it.
    std::weak_ptr<Sprite> sprite = res->LoadAsset<Sprite>("assets/res/icon.png");
    ASSERT_TRUE(tex && !sprite.expired());

    // A second copy of a loaded bundle is refused.
    ConsoleCapture console;
    EXPECT_FALSE(Load("assets/res/icon.png"));
    EXPECT_TRUE(console.Contains("another AssetBundle with the same files is already loaded"));

    res->Unload(false);
    EXPECT_TRUE(res->isUnloaded());
    // The bundle object survives while the test holds it, but it no longer hands out assets.
    EXPECT_FALSE(res->LoadAsset("assets/res/icon.png"));
    EXPECT_FALSE(tex->IsDestroyed());
    EXPECT_FALSE(sprite.expired()); // kept until the sweep
    // Only schedules the sweep. Unowned assets go when the next frame runs, and the flag stays set
    // until then.
    auto sweep = Resources::UnloadUnusedAssets();
    EXPECT_TRUE(Resources::isUnloadingUnusedAssets());
    NextFrame();
    EXPECT_TRUE(sweep->isDone());
    EXPECT_FALSE(Resources::isUnloadingUnusedAssets());
    EXPECT_TRUE(sprite.expired());    // nobody held it
    EXPECT_FALSE(tex->IsDestroyed()); // still held here

    // Accepted this time, because the first copy has been unloaded.
    auto again = Load("assets/res/icon.png");
    ASSERT_TRUE(again);
    auto text = again->LoadAsset<Texture2D>("assets/res/icon.png");
    // Passing true destroys the loaded assets even where someone still holds them. The pointer
    // stays valid as memory, but the object reports itself as destroyed.
    again->Unload(true);
    EXPECT_TRUE(text->IsDestroyed());
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

TEST_F(AssetBundleTest, BuiltinResourcesFromDataFolderOrAppArchive) {
    // With the archive path empty, only the data folder can supply the resources in this first
    // half.
    Application::dataPath = Packed().out.string();
    Application::archivePath.clear();
    auto config = std::dynamic_pointer_cast<DataAsset>(Resources::Load("appconfig", "AppConfig"));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->fields().at("StartupFPS").as_int64(), 30);
    EXPECT_TRUE(Resources::Load<Material>("materials/SpriteGray"));
    // The path exists but holds another type, so the result is null.
    EXPECT_FALSE(Resources::Load("appconfig", "Material"));

    // Starts the built-in lookup afresh between the two setups. The folder set next does not
    // exist, which leaves the app archive as the only possible source.
    Resources::ResetBuiltin();
    Application::dataPath = (Packed().root / "nowhere").string();
    Application::archivePath = Packed().app.string();
    // Resource paths ignore case: the first half asked for the same material as
    // "materials/SpriteGray".
    auto gray = Resources::Load<Material>("materials/spritegray");
    ASSERT_TRUE(gray);
    EXPECT_FLOAT_EQ(gray->GetFloat("_Gray"), 1.0f);
    EXPECT_EQ(gray->shaderName(), "zevedad/SpriteGray");
    // These paths are static and would otherwise carry over into later tests.
    Application::archivePath.clear();
    Application::dataPath.clear();
}

} // namespace
} // namespace engine
