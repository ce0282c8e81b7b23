/*
 * Exercises a circular doubly linked list whose links live inside the elements and whose head is a
 * node linked to itself when empty. The fixture owns six items and two lists; tests link items by
 * id with Fill, change the lists, then compare the order through Ids. An item has a single node,
 * so it can be in one list at a time and adding it elsewhere moves it. The lists only link the
 * items and do not own them.
 */
#include "Runtime/Utilities/IntrusiveList.h"

#include "Tests/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
struct Item
{
    // The node is handed its owner's address, which GetOwner later returns, so an Item has to stay
    // where it was built.
    explicit Item(int id) : id(id), node(this) {}
    int id;
    IntrusiveListElement<Item> node;
};

// The ids in list order; also checks that walking backwards gives the same order reversed, so
// a broken previous link cannot hide behind a correct next link.
std::vector<int> Ids(IntrusiveList& list)
{
    std::vector<int> forward;
    for (Item& item : list.Elements<Item>())
        forward.push_back(item.id);

    std::vector<int> backward;
    // Starts at the last element and stops on reaching the head, which belongs to no Item and must
    // not be cast.
    for (IntrusiveListNode* node = list.GetHead().GetPrevious(); node != &list.GetHead(); node = node->GetPrevious())
        backward.insert(backward.begin(), static_cast<IntrusiveListElement<Item>*>(node)->GetOwner()->id);
    EXPECT_EQ(forward, backward) << "next and previous links disagree";
    EXPECT_EQ(list.Count(), forward.size());
    return forward;
}

bool IsSelfLinked(IntrusiveList& list)
{
    IntrusiveListNode& head = list.GetHead();
    return head.GetNext() == &head && head.GetPrevious() == &head;
}

class IntrusiveListTest : public ::testing::Test
{
protected:
    // Each item's id equals its index in the vector, so tests use one number for both.
    IntrusiveListTest()
    {
        for (int i = 0; i < 6; ++i)
            items.push_back(std::make_unique<Item>(i));
    }

    void Fill(IntrusiveList& list, std::initializer_list<int> ids)
    {
        for (int id : ids)
            list.PushBack(items[id]->node);
    }

    // Declared before the lists so the lists are destroyed first.
    std::vector<std::unique_ptr<Item>> items;
    IntrusiveList list;
    IntrusiveList other;
};
}

TEST_F(IntrusiveListTest, NewListIsEmptyWithItsHeadLinkedToItself)
{
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_TRUE(IsSelfLinked(list));
    EXPECT_EQ(list.GetFirst(), nullptr);
    EXPECT_EQ(list.GetLast(), nullptr);
    // A node in no list has null neighbours, unlike an empty head, whose neighbour is itself.
    EXPECT_FALSE(items[0]->node.IsInList());
    EXPECT_EQ(items[0]->node.GetNext(), nullptr);
    EXPECT_EQ(items[0]->node.GetPrevious(), nullptr);
}

TEST_F(IntrusiveListTest, PushBackAppendsAndRepushingMovesToTheEnd)
{
    Fill(list, {0, 1, 2});
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(list.GetFirst(), &items[0]->node);
    EXPECT_EQ(list.GetLast(), &items[2]->node);

    // The node is already last, so it is both the tail to link after and the node to move.
    list.PushBack(items[2]->node);
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 2}));

    list.PushBack(items[0]->node);
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 0}));
}

TEST_F(IntrusiveListTest, PushingANodeOfAnotherListMovesIt)
{
    Fill(list, {0, 1});
    Fill(other, {2, 3, 4});
    list.PushBack(items[3]->node);
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(Ids(other), (std::vector<int>{2, 4}));
}

TEST_F(IntrusiveListTest, InsertBeforePlacesTheNodeJustBeforeThePosition)
{
    Fill(list, {0, 1, 2});
    Fill(other, {3});

    // The call names no list: the position node alone decides it, so item 3 leaves the other list
    // and joins this one.
    IntrusiveList::InsertBefore(items[1]->node, items[3]->node);
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 3, 1, 2}));
    EXPECT_TRUE(other.IsEmpty());

    // In a circular list the place before the head is the end, so this appends.
    IntrusiveList::InsertBefore(list.GetHead(), items[4]->node);
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 3, 1, 2, 4}));

    IntrusiveList::InsertBefore(items[0]->node, items[2]->node);
    EXPECT_EQ(Ids(list), (std::vector<int>{2, 0, 3, 1, 4}));

    // A node placed before itself must not be unlinked first, or the position would be lost.
    IntrusiveList::InsertBefore(items[1]->node, items[1]->node);
    EXPECT_EQ(Ids(list), (std::vector<int>{2, 0, 3, 1, 4}));

    // Before its own successor: already there.
    IntrusiveList::InsertBefore(items[3]->node, items[0]->node);
    EXPECT_EQ(Ids(list), (std::vector<int>{2, 0, 3, 1, 4}));

    IntrusiveList::InsertBefore(other.GetHead(), items[1]->node);
    EXPECT_EQ(Ids(list), (std::vector<int>{2, 0, 3, 4}));
    EXPECT_EQ(Ids(other), (std::vector<int>{1}));
}

TEST_F(IntrusiveListTest, InsertBeforeAnUnlinkedPositionIsRefused)
{
    LogCapture log;
    Fill(list, {0});
    // Item 5 is in no list, so it marks no place. The refusal must come before item 0 is unlinked,
    // or item 0 would drop out of its list.
    IntrusiveList::InsertBefore(items[5]->node, items[0]->node);
    EXPECT_EQ(log.GetEntries().size(), 1u);
    EXPECT_EQ(Ids(list), (std::vector<int>{0}));
    EXPECT_FALSE(items[5]->node.IsInList());
}

TEST_F(IntrusiveListTest, UnlinkJoinsTheNeighboursAndLeavesUnlinkedNodesAlone)
{
    Fill(list, {0, 1, 2});
    items[1]->node.Unlink();
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 2}));
    EXPECT_FALSE(items[1]->node.IsInList());
    EXPECT_EQ(items[1]->node.GetNext(), nullptr);
    EXPECT_EQ(items[1]->node.GetPrevious(), nullptr);

    // The links are null by now, so a second call must not touch the former neighbours.
    items[1]->node.Unlink();
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 2}));

    items[0]->node.Unlink();
    items[2]->node.Unlink();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_TRUE(IsSelfLinked(list));
}

TEST_F(IntrusiveListTest, AppendAllFromMovesEveryElementInOrder)
{
    Fill(list, {0, 1});
    Fill(other, {2, 3, 4});
    list.AppendAllFrom(other);
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(other.IsEmpty());
    EXPECT_TRUE(IsSelfLinked(other));

    // The source is empty now: its head links only to itself and must not be spliced in.
    list.AppendAllFrom(other);
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 2, 3, 4}));

    list.AppendAllFrom(list);
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 2, 3, 4}));

    other.AppendAllFrom(list);
    EXPECT_EQ(Ids(other), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(IsSelfLinked(list));
}

TEST_F(IntrusiveListTest, SwapExchangesElementsAndKeepsEmptyHeadsSelfLinked)
{
    Fill(other, {0, 1, 2});
    // One side is empty. Merely exchanging head links would leave the emptied head pointing at the
    // wrong list, so it has to be linked to itself again.
    list.Swap(other);
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(other.IsEmpty());
    EXPECT_TRUE(IsSelfLinked(other));

    list.Swap(other);
    EXPECT_EQ(Ids(other), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(IsSelfLinked(list));

    Fill(list, {3, 4});
    list.Swap(other);
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Ids(other), (std::vector<int>{3, 4}));

    list.Swap(list);
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 2}));

    // Elements still know which list they are in: pushing moves them out of their new list.
    list.PushBack(items[3]->node);
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Ids(other), (std::vector<int>{4}));

    IntrusiveList empty;
    IntrusiveList alsoEmpty;
    empty.Swap(alsoEmpty);
    EXPECT_TRUE(IsSelfLinked(empty));
    EXPECT_TRUE(IsSelfLinked(alsoEmpty));
}

TEST_F(IntrusiveListTest, ClearLeavesEveryFormerElementUnlinked)
{
    Fill(list, {0, 1, 2, 3});
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_TRUE(IsSelfLinked(list));
    // Checked node by node, since resetting the head alone would leave the old elements pointing
    // at each other.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FALSE(items[i]->node.IsInList()) << "item " << i;
        EXPECT_EQ(items[i]->node.GetNext(), nullptr) << "item " << i;
        EXPECT_EQ(items[i]->node.GetPrevious(), nullptr) << "item " << i;
    }
    Fill(list, {2, 0});
    EXPECT_EQ(Ids(list), (std::vector<int>{2, 0}));
}

TEST_F(IntrusiveListTest, ElementsDyingWhileLinkedLeaveTheirListIntact)
{
    Fill(list, {0, 1, 2});
    // Destroying the item destroys its node, which has to take itself out of the list.
    items[1].reset();
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 2}));

    {
        // Here the list dies first, and its elements must not keep links to the destroyed head.
        IntrusiveList shortLived;
        shortLived.PushBack(items[3]->node);
        shortLived.PushBack(items[4]->node);
    }
    EXPECT_FALSE(items[3]->node.IsInList());
    EXPECT_FALSE(items[4]->node.IsInList());
}

TEST_F(IntrusiveListTest, WalkMayUnlinkTheElementItIsOn)
{
    Fill(list, {0, 1, 2, 3, 4, 5});
    std::vector<int> visited;
    for (Item& item : list.Elements<Item>())
    {
        // Unlink sets the current node's links to null, so the walk must have fetched the next
        // node before the body runs.
        visited.push_back(item.id);
        if (item.id % 2 == 0)
            item.node.Unlink();
    }
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 3, 5}));
}
