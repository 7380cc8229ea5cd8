/* Tests of the intrusive list: queue and stack ends, cursor moves, insertion
 * and removal on both sides, membership, sorting and indexing. */
#include <gtest/gtest.h>

#include <vector>

#include "lst.h"

namespace {

// Exercises an intrusive list through a fixture that gives each test a fresh list and a pool of
// eight items. An item starts with two pointers that the list uses as its links, which is why
// items can be cast to LST_NODE and back. Tests load the list with fill, act on it, then read it
// back with values, which walks it from both ends. The list also carries a cursor, the current
// node: filling does not set it, so a test calls LST_Position before any insertion, removal or
// step that needs one.
struct Item {
    void *reserved[2];
    int value;
    int order;
};

// A list of items built from values, with the handle freed at the end.
class ListOf : public ::testing::Test {
protected:
    LST_HEAD *list = nullptr;
    Item items[8] = {};

    void SetUp() override { list = LST_Create(); }
    // The list is drained first because LST_Destroy refuses a list that still holds nodes. Tests
    // may therefore end with items still queued.
    void TearDown() override
    {
        while (LST_Dequeue(&list) != nullptr) {
        }
        EXPECT_EQ(LST_Destroy(&list), LST_NORMAL);
    }
    // Takes at most eight values, the size of the pool, and always starts at items[0]. It
    // overwrites the links of those items, so a list that already holds them must be emptied
    // before a second call.
    void fill(std::initializer_list<int> values)
    {
        int i = 0;
        for (int v : values) {
            // order records the position at filling, which lets the sort test tell equal values
            // apart.
            items[i] = Item{{nullptr, nullptr}, v, i};
            LST_Enqueue(&list, &items[i]);
            i++;
        }
    }
    // Values from head to tail and back, checking both link directions agree.
    std::vector<int> values()
    {
        std::vector<int> forward;
        Item *last = nullptr;
        for (auto *n = (LST_NODE *)LST_Head(&list); n != nullptr; n = n->next) {
            forward.push_back(((Item *)n)->value);
            last = (Item *)n;
        }
        // On an empty list last stays null, so the tail must be null too.
        EXPECT_EQ((void *)last, LST_Tail(&list));
        std::vector<int> backward;
        for (auto *n = (LST_NODE *)LST_Tail(&list); n != nullptr; n = n->previous)
            backward.insert(backward.begin(), ((Item *)n)->value);
        EXPECT_EQ(forward, backward);
        EXPECT_EQ(LST_Count(&list), forward.size());
        return forward;
    }
    int currentValue()
    {
        Item *c = (Item *)LST_Current(&list);
        // -1 stands for no current node, so test values must not be -1.
        return c == nullptr ? -1 : c->value;
    }
};

TEST_F(ListOf, CreateEnqueuePushDequeue)
{
    EXPECT_EQ(LST_Head(&list), nullptr);
    EXPECT_EQ(LST_Tail(&list), nullptr);
    EXPECT_EQ(LST_Current(&list), nullptr);
    EXPECT_EQ(LST_Count(&list), 0u);
    fill({2, 3});
    items[5].value = 1;
    LST_Push(&list, &items[5]);
    EXPECT_EQ(values(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(LST_Current(&list), nullptr);

    LST_Position(&list, &items[5]);
    EXPECT_EQ(LST_Pop(&list), &items[5]);
    EXPECT_EQ(LST_Current(&list), nullptr);  // the current node left the list
    // The cursor sits on the second item, so removing the head must leave it alone.
    LST_Position(&list, &items[1]);
    EXPECT_EQ(LST_Dequeue(&list), &items[0]);
    EXPECT_EQ(items[0].reserved[0], nullptr);
    EXPECT_EQ(LST_Current(&list), &items[1]);
    EXPECT_EQ(LST_Dequeue(&list), &items[1]);
    EXPECT_EQ(LST_Head(&list), nullptr);
    EXPECT_EQ(LST_Tail(&list), nullptr);
    EXPECT_EQ(LST_Dequeue(&list), nullptr);
    EXPECT_EQ(LST_Pop(&list), nullptr);
    EXPECT_EQ(LST_Count(&list), 0u);
}

TEST_F(ListOf, DestroyRefusesNonEmpty)
{
    fill({1});
    // A refused destroy must leave the handle as it was, not only the contents.
    LST_HEAD *kept = list;
    EXPECT_EQ(LST_Destroy(&list), LST_LISTNOTEMPTY);
    EXPECT_EQ(list, kept);
    EXPECT_EQ(LST_Count(&list), 1u);
}

// The two ends differ: stepping past the tail returns null and clears the cursor, while stepping
// before the head returns null and leaves the cursor on the head.
TEST_F(ListOf, NextRunsOffPreviousStops)
{
    EXPECT_EQ(LST_Next(&list), nullptr);
    EXPECT_EQ(LST_Previous(&list), nullptr);
    fill({1, 2, 3});
    EXPECT_EQ(LST_Next(&list), nullptr);  // no current node yet
    EXPECT_EQ(LST_Previous(&list), nullptr);

    std::vector<int> walked;
    for (Item *i = (Item *)LST_Position(&list, LST_Head(&list)); i != nullptr;
         i = (Item *)LST_Next(&list))
        walked.push_back(i->value);
    EXPECT_EQ(walked, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(LST_Current(&list), nullptr);

    LST_Position(&list, &items[2]);
    EXPECT_EQ(LST_Previous(&list), &items[1]);
    EXPECT_EQ(LST_Previous(&list), &items[0]);
    EXPECT_EQ(LST_Previous(&list), nullptr);
    EXPECT_EQ(LST_Current(&list), &items[0]);
}

TEST_F(ListOf, PositionTrustsOnlyTheNodesLinks)
{
    EXPECT_EQ(LST_Position(&list, &items[0]), nullptr);
    fill({1, 2, 3});
    EXPECT_EQ(LST_Position(&list, nullptr), nullptr);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(LST_Position(&list, &items[i]), &items[i]);

    LST_HEAD *other = LST_Create();
    Item stranger[2] = {};
    LST_Enqueue(&other, &stranger[0]);
    LST_Enqueue(&other, &stranger[1]);
    Item loose = {};
    // This node is linked, but as the head of another list; loose has no links at all. Both must
    // be refused.
    EXPECT_EQ(LST_Position(&list, &stranger[0]), nullptr);
    EXPECT_EQ(LST_Position(&list, &loose), nullptr);
    // Refused calls keep the cursor where the loop above last put it.
    EXPECT_EQ(LST_Current(&list), &items[2]);
    LST_Dequeue(&other);
    LST_Dequeue(&other);
    LST_Destroy(&other);
}

struct InsertCase {
    int current;  // index of the current item, -1 for none
    LST_END where;
    std::vector<int> expected;
};

TEST_F(ListOf, InsertBesideCurrent)
{
    const InsertCase cases[] = {
        {0, LST_END_BEFORE, {9, 1, 2, 3}},
        {0, LST_END_AFTER, {1, 9, 2, 3}},
        {1, LST_END_BEFORE, {1, 9, 2, 3}},
        {1, LST_END_AFTER, {1, 2, 9, 3}},
        {2, LST_END_BEFORE, {1, 2, 9, 3}},
        {2, LST_END_AFTER, {1, 2, 3, 9}},
    };
    for (const InsertCase &c : cases) {
        while (LST_Dequeue(&list) != nullptr) {
        }
        fill({1, 2, 3});
        LST_Position(&list, &items[c.current]);
        // Rebuilt for each case, because the previous round left links in it.
        items[7] = Item{{nullptr, nullptr}, 9, 7};
        EXPECT_EQ(LST_Insert(&list, &items[7], c.where), LST_NORMAL);
        EXPECT_EQ(values(), c.expected) << "current " << c.current << " side " << c.where;
        // The inserted node becomes the current one, whichever side it went to.
        EXPECT_EQ(LST_Current(&list), &items[7]);
    }
}

TEST_F(ListOf, InsertRefusals)
{
    items[7].value = 9;
    EXPECT_EQ(LST_Insert(&list, &items[7], 1), LST_BADEND);
    EXPECT_EQ(LST_Count(&list), 0u);
    for (LST_END where : {LST_END_BEFORE, LST_END_AFTER}) {
        // An empty list accepts either side without a current node.
        EXPECT_EQ(LST_Insert(&list, &items[7], where), LST_NORMAL);
        EXPECT_EQ(values(), (std::vector<int>{9}));
        EXPECT_EQ(LST_Current(&list), &items[7]);
        // Empties the list so that the second side is also tried on an empty one.
        LST_Dequeue(&list);
    }
    fill({1, 2});
    // The list now has nodes but no cursor, so there is nothing to insert beside.
    EXPECT_EQ(LST_Insert(&list, &items[7], LST_END_AFTER), LST_NOCURRENT);
    LST_Position(&list, &items[0]);
    EXPECT_EQ(LST_Insert(&list, &items[7], 7), LST_BADEND);
    EXPECT_EQ(values(), (std::vector<int>{1, 2}));
}

struct RemoveCase {
    int current;
    LST_END where;
    std::vector<int> expected;
    int currentAfter;  // value, -1 for none
};

TEST_F(ListOf, RemoveMovesCursorToSide)
{
    // The cursor moves to the neighbour on the named side. Removing 2 from 1, 2, 3 leaves it on 1
    // for before and on 3 for after; with no neighbour on that side it is cleared.
    const RemoveCase cases[] = {
        {0, LST_END_BEFORE, {2, 3}, -1},
        {0, LST_END_AFTER, {2, 3}, 2},
        {1, LST_END_BEFORE, {1, 3}, 1},
        {1, LST_END_AFTER, {1, 3}, 3},
        {2, LST_END_BEFORE, {1, 2}, 2},
        {2, LST_END_AFTER, {1, 2}, -1},
    };
    for (const RemoveCase &c : cases) {
        while (LST_Dequeue(&list) != nullptr) {
        }
        fill({1, 2, 3});
        LST_Position(&list, &items[c.current]);
        Item *removed = (Item *)LST_Remove(&list, c.where);
        // Stops the test on a mismatch, since the lines below dereference the result.
        ASSERT_EQ(removed, &items[c.current]);
        EXPECT_EQ(removed->reserved[0], nullptr);
        EXPECT_EQ(removed->reserved[1], nullptr);
        EXPECT_EQ(values(), c.expected) << "current " << c.current << " side " << c.where;
        EXPECT_EQ(currentValue(), c.currentAfter) << "current " << c.current;
    }
}

TEST_F(ListOf, RemoveRefusalsAndLastNode)
{
    fill({1});
    EXPECT_EQ(LST_Remove(&list, LST_END_AFTER), nullptr);  // no current node
    LST_Position(&list, &items[0]);
    // An unknown side removes nothing: the next call still finds the node.
    EXPECT_EQ(LST_Remove(&list, 5), nullptr);
    EXPECT_EQ(LST_Remove(&list, LST_END_AFTER), &items[0]);
    EXPECT_EQ(LST_Head(&list), nullptr);
    EXPECT_EQ(LST_Tail(&list), nullptr);
    EXPECT_EQ(LST_Current(&list), nullptr);
    EXPECT_EQ(LST_Count(&list), 0u);
}

// Negative when a sorts first. The values used here are small, so the subtraction cannot overflow.
int byValue(void *a, void *b)
{
    return ((Item *)a)->value - ((Item *)b)->value;
}

// Makes every pair a tie, so a stable sort must keep the filling order.
int allEqual(void *, void *)
{
    return 0;
}

TEST_F(ListOf, SortIsStableAndAscending)
{
    EXPECT_EQ(LST_Sort(&list, sizeof(Item), byValue), LST_NORMAL);
    fill({3, 1, 2});
    EXPECT_EQ(LST_Sort(&list, sizeof(Item), byValue), LST_NORMAL);
    EXPECT_EQ(values(), (std::vector<int>{1, 2, 3}));

    while (LST_Dequeue(&list) != nullptr) {
    }
    fill({2, 1, 2, 1, 2});
    LST_Sort(&list, 0, byValue);
    std::vector<int> orders;
    for (auto *n = (Item *)LST_Head(&list); n != nullptr; n = (Item *)((LST_NODE *)n)->next)
        orders.push_back(n->order);
    // The ones were filled at positions 1 and 3, the twos at 0, 2 and 4; each group keeps its own
    // order.
    EXPECT_EQ(orders, (std::vector<int>{1, 3, 0, 2, 4}));

    while (LST_Dequeue(&list) != nullptr) {
    }
    fill({5, 4, 6});
    LST_Sort(&list, 0, allEqual);
    EXPECT_EQ(values(), (std::vector<int>{5, 4, 6}));
    EXPECT_EQ(LST_Current(&list), nullptr);  // the last node went to the tail

    // Without a comparison there is no order to establish.
    EXPECT_EQ(LST_Sort(&list, 0, nullptr), LST_NORMAL);
    EXPECT_EQ(values(), (std::vector<int>{5, 4, 6}));
}

TEST_F(ListOf, IndexCountsFromOne)
{
    EXPECT_EQ(LST_Index(&list, 1), nullptr);
    fill({1, 2, 3});
    // Pairs of index and expected value. Indexes below 1 give the first item; 4 is past the end of
    // three items, so it gives null and clears the cursor.
    const std::pair<int, int> cases[] = {{-4, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, -1}};
    for (auto [index, value] : cases) {
        Item *found = (Item *)LST_Index(&list, index);
        EXPECT_EQ(found == nullptr ? -1 : found->value, value) << "index " << index;
        // A lookup also moves the cursor to the item it found.
        EXPECT_EQ(currentValue(), value) << "index " << index;
    }
}

}  // namespace
