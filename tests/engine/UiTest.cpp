/*
 * Drives pointer input at screen positions against small boxes on an 800x600 canvas and checks
 * which object is hit, which handlers run and in what order. Handlers on the boxes append to one
 * shared event list, so a whole press, drag and release can be compared as a single sequence.
 * Further tests cover how a fill amount is clamped, and how the main camera is chosen and converts
 * between world and screen points.
 */
#include "EngineFixture.h"

#include "engine/core/Application.h"
#include "engine/core/Camera.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

#include <string>
#include <vector>

using namespace engine;

namespace {

// Shared by all probes, so the order of events across different objects is kept. It outlives a
// single test and has to be emptied before each one.
std::vector<std::string> gEvents;

class Probe : public Behaviour,
              public IPointerDownHandler,
              public IPointerUpHandler,
              public IPointerClickHandler,
              public IPointerEnterHandler,
              public IPointerExitHandler,
              public IBeginDragHandler,
              public IDragHandler,
              public IEndDragHandler {
public:
    void OnPointerDown(PointerEventData&) override { Add("down"); }
    void OnPointerUp(PointerEventData&) override { Add("up"); }
    void OnPointerClick(PointerEventData&) override { Add("click"); }
    void OnPointerEnter(PointerEventData&) override { Add("enter"); }
    void OnPointerExit(PointerEventData&) override { Add("exit"); }
    void OnBeginDrag(PointerEventData&) override { Add("begin"); }
    void OnDrag(PointerEventData&) override { Add("drag"); }
    void OnEndDrag(PointerEventData&) override { Add("end"); }

private:
    // An entry joins object name and event, such as "a:down".
    void Add(const char* e) { gEvents.push_back(gameObject()->name() + ":" + e); }
};

// The cast is unchecked, so pass only objects made through CreateUI, whose transform is a
// RectTransform.
RectTransform* Rt(GameObject* go) {
    return static_cast<RectTransform*>(go->transform());
}

// A 100x100 box whose bottom-left corner is at (x, y) on an 800x600 screen.
GameObject* Box(const char* name, Transform* parent, float x, float y) {
    auto* go = GameObject::CreateUI(name, parent);
    go->AddComponent<Image>();
    auto* rt = Rt(go);
    // With both anchors on the parent's bottom-left corner, sizeDelta is the box's full size
    // instead of an addition to a stretched one. The pivot in the same corner makes
    // anchoredPosition the box's own corner: (150, 150) directly on the canvas covers 150 to 250
    // on both axes.
    rt->anchorMin = rt->anchorMax = {0, 0};
    rt->pivot = {0, 0};
    rt->sizeDelta = {100, 100};
    rt->anchoredPosition = {x, y};
    return go;
}

class UiTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        gEvents.clear();
        // The canvas takes its size from these values, which is why its far corner is expected at
        // (800, 600).
        Screen::width = 800;
        Screen::height = 600;
        canvas = GameObject::CreateUI("Canvas");
        canvas->AddComponent<Canvas>();
    }
    GameObject* canvas = nullptr;
};

TEST_F(UiTest, CanvasSpansTheScreen) {
    Vector3 c[4];
    // Corners run around the rectangle starting at bottom-left, so index 2 is the opposite,
    // top-right one.
    Rt(canvas)->GetWorldCorners(c);
    EXPECT_EQ(c[0], Vector3(0, 0, 0));
    EXPECT_EQ(c[2], Vector3(800, 600, 0));
}

TEST_F(UiTest, HitTestPicksTopmostRaycastTarget) {
    auto* back = Box("back", canvas->transform(), 100, 100);
    auto* front = Box("front", canvas->transform(), 150, 150); // later sibling: on top
    auto* deco = Box("deco", front->transform(), 0, 0);        // child of front: above it
    // The box covers exactly the same area as front and lies above it, so it would win each hit
    // there if it still counted as a target.
    deco->GetComponent<Image>()->raycastTarget = false;

    // back covers 100 to 200 and front 150 to 250. So 120 lies in back alone, 160 in both, and 50
    // in neither.
    EXPECT_EQ(EventSystem::Raycast({120, 120}), back);
    EXPECT_EQ(EventSystem::Raycast({160, 160}), front);
    EXPECT_EQ(EventSystem::RaycastAll({160, 160}), (std::vector<GameObject*>{front, back}));
    EXPECT_EQ(EventSystem::Raycast({50, 50}), nullptr);

    // Stacking follows sibling order: as first sibling, front drops beneath back. The next steps
    // take the boxes out one at a time, once by deactivating the object and once by disabling only
    // its Image.
    front->transform()->SetAsFirstSibling();
    EXPECT_EQ(EventSystem::Raycast({160, 160}), back);
    back->SetActive(false);
    EXPECT_EQ(EventSystem::Raycast({160, 160}), front);
    front->GetComponent<Image>()->set_enabled(false);
    EXPECT_EQ(EventSystem::Raycast({160, 160}), nullptr);

    // A rotated parent moves the hit area with it.
    auto* pivot = GameObject::CreateUI("pivot", canvas->transform());
    Rt(pivot)->anchorMin = Rt(pivot)->anchorMax = {0, 0};
    Rt(pivot)->anchoredPosition = {400, 300};
    Rt(pivot)->sizeDelta = {0, 0};
    // A quarter turn sends local (x, y) to world (400 - y, 300 + x).
    pivot->transform()->set_localEulerAngles({0, 0, 90});
    auto* spun =
        Box("spun", pivot->transform(), 10, 0); // local x 10..110 -> world y 310..410, x 300..400
    EXPECT_EQ(EventSystem::Raycast({350, 350}), spun);
    // Without the rotation the box would cover x 410 to 510 and y 300 to 400, and this point would
    // hit it.
    EXPECT_EQ(EventSystem::Raycast({450, 350}), nullptr);
}

TEST_F(UiTest, ClickBubblesToHandlerAndButtonFires) {
    auto* button = Box("button", canvas->transform(), 0, 0);
    auto* b = button->AddComponent<Button>();
    auto* label = Box("label", button->transform(), 10, 10); // no handler: bubbles up
    (void)label;
    int clicks = 0;
    b->onClick.AddListener([&] { ++clicks; });
    // The point lies on the label, which covers 10 to 110 and is above the button. The click has
    // to climb to the parent to be counted.
    EventSystem::Click({20, 20});
    EXPECT_EQ(clicks, 1);

    b->interactable = false;
    EventSystem::Click({20, 20});
    EXPECT_EQ(clicks, 1);
    b->interactable = true;

    // Pressed on the button, released elsewhere: no click.
    EventSystem::PointerDown({20, 20});
    EventSystem::PointerUp({500, 500});
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiTest, PointerSequenceWithDrag) {
    auto* a = Box("a", canvas->transform(), 0, 0);
    a->AddComponent<Probe>();
    auto* other = Box("b", canvas->transform(), 300, 0);
    other->AddComponent<Probe>();

    EventSystem::Click({50, 50});
    // Click plays a complete visit, including enter and exit, so no hover is left over for the
    // sequence that follows.
    EXPECT_EQ(gEvents,
              (std::vector<std::string>{"a:enter", "a:down", "a:up", "a:click", "a:exit"}));

    gEvents.clear();
    EventSystem::PointerDown({50, 50});
    EventSystem::PointerMove({55, 50}); // under the threshold
    // Now 30 pixels from the press, against 5 before. Crossing the threshold yields both the begin
    // and the first drag event in this one move.
    EventSystem::PointerMove({80, 50});
    // Hover and drag are tracked apart: this move gives a:exit and b:enter, and then a drag event
    // that still goes to a. On release, a gets up and end before b is left.
    EventSystem::PointerMove({350, 50}); // over b now
    EventSystem::PointerUp({350, 50});
    // No click after a drag; the drag stays with a while the pointer is over b.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"a:enter", "a:down", "a:begin", "a:drag", "a:exit",
                                                 "b:enter", "a:drag", "a:up", "a:end", "b:exit"}));
}

TEST_F(UiTest, WidgetsClampAndKeepState) {
    auto* go = Box("img", canvas->transform(), 0, 0);
    auto* img = go->GetComponent<Image>();
    const std::pair<float, float> cases[] = {{-1.0f, 0.0f}, {0.25f, 0.25f}, {3.0f, 1.0f}};
    for (auto [in, out] : cases) {
        img->set_fillAmount(in);
        EXPECT_FLOAT_EQ(img->fillAmount(), out);
    }
    // Zero divided by zero gives NaN, for which every ordering comparison is false, so bounds
    // checks alone might let it through. It must end up as 0.
    img->set_fillAmount(0.0f / 0.0f);
    EXPECT_FLOAT_EQ(img->fillAmount(), 0.0f);
}

TEST_F(EngineFixture, MainCameraIsTheEnabledTaggedOne) {
    auto* ui = GameObject::Create("UICamera");
    // Created first but without the tag. It must not be returned, even as a stand-by while the
    // tagged camera is disabled.
    ui->AddComponent<Camera>();
    auto* mainGo = GameObject::Create("Main Camera");
    mainGo->set_tag("MainCamera");
    auto* cam = mainGo->AddComponent<Camera>();
    EXPECT_EQ(Camera::main(), cam);
    cam->set_enabled(false);
    EXPECT_EQ(Camera::main(), nullptr);
    cam->set_enabled(true);

    // A point straight ahead lands in the screen centre and maps back.
    Screen::width = 800;
    Screen::height = 600;
    // The camera looks along positive z, so from z = -10 the origin lies 10 units ahead. That
    // distance is what comes back as the screen point's z.
    mainGo->transform()->set_position({0, 0, -10});
    Vector3 s = cam->WorldToScreenPoint({0, 0, 0});
    EXPECT_NEAR(s.x, 400, 1e-3);
    EXPECT_NEAR(s.y, 300, 1e-3);
    EXPECT_NEAR(s.z, 10, 1e-3);
    // The third number is the depth in front of the camera, not a world z. The round trip must
    // return to the same pixel.
    Vector3 back = cam->ScreenToWorldPoint({700, 100, 10});
    Vector3 again = cam->WorldToScreenPoint(back);
    EXPECT_NEAR(again.x, 700, 1e-2);
    EXPECT_NEAR(again.y, 100, 1e-2);
}

} // namespace
