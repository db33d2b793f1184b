/*
 * Exercises run-time type descriptions end to end: an enum, a component and its subclass are
 * declared, described by macro, and then handled purely by name. The first tests look types up and
 * push loosely typed values into fields; the later ones build a scene from JSON and clone an
 * object tree, both of which fill the same described fields. Sample records what it saw while
 * waking, and that record is how the tests prove that fields are filled before Awake runs.
 */
#include "EngineFixture.h"

#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/SceneDescription.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/Image.h"

#include <boost/json.hpp>

namespace testns {

// The jump to 5 keeps value and list position apart: Angry is second in the list, yet lookups by
// number must use 5, and writing the name "Angry" must read back as 5.
enum class Mood { Calm, Angry = 5 };
KEST_ENUM(Mood, Calm, Angry)

class Sample : public engine::Behaviour {
public:
    int count = 1;
    float speed = 0.5f;
    std::string label = "x";
    engine::Vector3 offset;
    engine::Color tint = engine::Color::white();
    Mood mood = Mood::Calm;
    std::vector<int> numbers;
    engine::Ref<engine::GameObject> target;
    engine::Ref<engine::Image> icon;
    int awakeCount = 0; // what Awake saw
    // Left out of the described fields below, so FindField must not see it. On a cloned object it
    // can therefore only be filled by the clone's own Awake.
    std::string awakeLabel;

protected:
    void Awake() override {
        ++awakeCount;
        // Takes the label as it is at this moment. A label assigned after waking would not show
        // here.
        awakeLabel = label;
    }
};
KEST_TYPE(Sample, (engine::Behaviour),
          (count, speed, label, offset, tint, mood, numbers, target, icon, awakeCount))

class Special : public Sample {};
// The empty list means Special brings no fields of its own, so finding "count" on it has to go
// through its base.
KEST_TYPE(Special, (Sample), ())

} // namespace testns

using namespace engine;
using testns::Sample;

namespace {

TEST_F(EngineFixture, RegistryKnowsNamesBasesAndFields) {
    const TypeInfo* info = TypeRegistry::Find("Sample");
    ASSERT_NE(info, nullptr);
    // The namespace enters the full name with its first letter raised: testns gives "Testns",
    // engine gives "Engine". Short and full name must lead to the same TypeInfo object.
    EXPECT_EQ(info->fullName, "Testns.Sample");
    EXPECT_EQ(TypeRegistry::Find("Testns.Sample"), info);
    EXPECT_EQ(info->base(), TypeRegistry::Find<Behaviour>());
    EXPECT_TRUE(TypeRegistry::Find("Special")->IsA("Behaviour"));
    EXPECT_TRUE(TypeRegistry::Find("Image")->IsA("Engine.Graphic"));
    EXPECT_EQ(TypeRegistry::Find("Image")->fullName, "Engine.Image");
    EXPECT_NE(TypeRegistry::Find("Special")->FindField("count"), nullptr); // inherited
    // Sample does not list this field; it is found because the search also covers the base types.
    EXPECT_NE(info->FindField("enabled"), nullptr);
    EXPECT_EQ(info->FindField("awakeLabel"), nullptr); // not described

    const EnumInfo* mood = TypeRegistry::FindEnum("Mood");
    ASSERT_NE(mood, nullptr);
    EXPECT_EQ(mood->NameOf(5), "Angry");
}

TEST_F(EngineFixture, FieldsReadAndWriteThroughValues) {
    auto* go = GameObject::Create("holder");
    auto* s = static_cast<Sample*>(go->AddComponent("Sample"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->TypeName(), "Sample");
    // A lookup by name also accepts a base type's name, so asking for Behaviour finds the Sample.
    EXPECT_EQ(go->GetComponent("Behaviour"), s);
    EXPECT_EQ(go->GetComponent("Testns.Sample"), s);

    struct Case {
        const char* field;
        Value in;
        Value out;
    };
    // Each row writes the first value and expects the second on reading. An int field cuts 2.9 to
    // 2, a float field turns integer 3 into 3.0, and a colour given as three numbers gets alpha 1.
    // All rows act on one object in order, so count ends at 2, which a later check relies on.
    const Case cases[] = {
        {"count", Value(7), Value(7)},
        {"count", Value(2.9), Value(2)},
        {"speed", Value(3), Value(3.0)},
        {"label", Value("hi"), Value("hi")},
        {"offset", Value(ValueList{1, 2, 3}), Value(Vector3(1, 2, 3))},
        {"tint", Value(ValueList{1, 0, 0}), Value(Color(1, 0, 0, 1))},
        {"mood", Value("Angry"), Value(5)},
        {"numbers", Value(ValueList{4, 5}), Value(ValueList{4, 5})},
        {"target", Value(ObjectRef{go->GetInstanceID()}), Value(ObjectRef{go->GetInstanceID()})},
        {"enabled", Value(false), Value(false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_TRUE(TypeRegistry::SetField(*s, c.field, c.in));
        EXPECT_EQ(TypeRegistry::GetField(*s, c.field), c.out);
    }
    EXPECT_FALSE(s->enabled());

    // Values that do not fit leave the field alone.
    EXPECT_FALSE(TypeRegistry::SetField(*s, "count", Value("seven")));
    EXPECT_FALSE(TypeRegistry::SetField(*s, "mood", Value("Sleepy")));
    // The id is a real one, but it names a GameObject while the field refers to an Image, so the
    // kind of the target decides.
    EXPECT_FALSE(TypeRegistry::SetField(*s, "icon", Value(ObjectRef{go->GetInstanceID()})));
    EXPECT_FALSE(TypeRegistry::SetField(*s, "nope", Value(1)));
    // Still 2 from the second count row: the refused "seven" neither changed nor zeroed it.
    EXPECT_EQ(s->count, 2);

    ConsoleCapture console;
    EXPECT_EQ(go->AddComponent("NoSuchType"), nullptr);
    EXPECT_TRUE(console.Contains("NoSuchType"));
    EXPECT_NE(TypeRegistry::Create("Sample"), nullptr);
}

TEST_F(EngineFixture, SceneDescriptionBuildsFillsReferencesThenWakes) {
    // References are written as paths from the root object. With a "component" entry the reference
    // means that component on the object, without it the object itself. Panel starts inactive,
    // which holds back its Sample's Awake.
    auto json = boost::json::parse(R"({"objects": [
        {"name": "Canvas", "ui": true, "children": [
            {"name": "Icon", "ui": true, "components": [{"type": "Image",
                "fields": {"color": [0, 1, 0, 1]}}]},
            {"name": "Panel", "active": false, "transform": {"localPosition": [1, 2, 3]},
             "components": [{"type": "Sample", "fields": {
                "label": "from scene", "target": {"$ref": "Canvas/Icon"},
                "icon": {"$ref": "Canvas/Icon", "component": "Image"}}}]}
        ]}]})");
    auto roots = SceneDescription::Build(ValueFromJson(json));
    ASSERT_EQ(roots.size(), 1u);
    auto* icon = GameObject::Find("Canvas/Icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->GetComponent<Image>()->color, Color(0, 1, 0, 1));
    EXPECT_EQ(GameObject::Find("Canvas/Panel"), nullptr); // inactive
    // The global Find passes over inactive objects, so the panel is reached from its parent's
    // transform, which does return inactive children.
    Transform* panel = roots[0]->transform()->Find("Panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->localPosition(), Vector3(1, 2, 3));
    auto* s = panel->gameObject()->GetComponent<Sample>();
    EXPECT_EQ(s->target.get(), icon);
    EXPECT_EQ(s->icon.get(), icon->GetComponent<Image>());
    // Nothing has woken yet. Activating the panel runs Awake, which then sees the label from the
    // JSON instead of the default "x".
    EXPECT_EQ(s->awakeCount, 0);
    panel->gameObject()->SetActive(true);
    EXPECT_EQ(s->awakeLabel, "from scene");
}

TEST_F(EngineFixture, InstantiateCopiesFieldsAndRemapsInnerReferences) {
    auto* prefab = GameObject::Create("Prefab");
    auto* child = GameObject::Create("Child", prefab->transform());
    child->transform()->set_localPosition({4, 5, 6});
    auto* outside = GameObject::Create("Outside");
    auto* s = prefab->AddComponent<Sample>();
    s->label = "copied";
    // One reference points inside the tree to be cloned and the other, below, outside it. The
    // clone must swap the first for its own child and keep the second as it is.
    s->target = Ref<GameObject>(child);
    auto* s2 = child->AddComponent<Sample>();
    s2->target = Ref<GameObject>(outside);

    GameObject* copy = GameObject::Instantiate(prefab);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), "Prefab(Clone)");
    auto* cs = copy->GetComponent<Sample>();
    Transform* cchild = copy->transform()->Find("Child");
    ASSERT_NE(cchild, nullptr);
    EXPECT_EQ(cchild->localPosition(), Vector3(4, 5, 6));
    EXPECT_EQ(cs->label, "copied");
    EXPECT_EQ(cs->awakeLabel, "copied"); // fields set before Awake
    EXPECT_EQ(cs->target.get(), cchild->gameObject());
    EXPECT_EQ(cchild->gameObject()->GetComponent<Sample>()->target.get(), outside);
}

} // namespace
