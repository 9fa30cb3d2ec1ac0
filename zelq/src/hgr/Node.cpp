/*
 * Builds a tree of named nodes with local transforms. Each node holds its first child and its next
 * sibling, while parent and previous-sibling links are plain pointers, so a tree is owned from the
 * top down. next(root) walks a subtree in pre-order without recursion, and the searches, flag
 * changes and hierarchy printing all reuse it. Local transforms combine up the parent chain into a
 * world transform. setParent and unlink hold a reference while relinking, so a move does not free
 * the node midway.
 */
#include <hgr/Node>
#include <lang/Array>
#include <lang/Exception>

namespace hgr
{

Node::Node()
    : m_transform(math::float3x4::identity()), m_flags(NODE_ENABLED), m_index(-1), m_parent(nullptr),
      m_previous(nullptr), m_userData(0), m_id(0)
{
}

// A copy keeps the transform, flags, index and name, but starts detached with no children, user
// data 0 and id 0; clone and cloneChildren add the subtree.
Node::Node(const Node& other)
    : lang::Object(), m_transform(other.m_transform), m_flags(other.m_flags), m_index(other.m_index),
      m_parent(nullptr), m_previous(nullptr), m_name(other.m_name), m_userData(0), m_id(0)
{
}

Node::~Node()
{
    // Children one at a time: a long sibling chain must not be released recursively, and a
    // child held elsewhere must not keep a link to this node.
    while (m_child)
    {
        // The local reference keeps the child alive until its links are cleared. It is released at
        // the end of each pass, and the child's own children are released in the child's
        // destructor.
        lang::Ptr<Node> child = m_child;
        m_child = child->m_next;
        child->m_next = nullptr;
        child->m_parent = nullptr;
        child->m_previous = nullptr;
    }
}

lang::Ptr<Node> Node::clone() const
{
    lang::Ptr<Node> copy = new Node(*this);
    copy->cloneChildren(*this);
    return copy;
}

void Node::cloneChildren(const Node& other)
{
    // Copies are appended in source order. The first one is written straight to m_child, so this
    // suits a node with no children yet, as a fresh copy has.
    Node* last = nullptr;
    for (const Node* c = other.m_child; c; c = c->m_next)
    {
        lang::Ptr<Node> copy = c->clone();
        copy->m_parent = this;
        copy->m_previous = last;
        if (last)
            last->m_next = copy;
        else
            m_child = copy;
        last = copy;
    }
}

void Node::printHierarchy(lang::String& out) const
{
    // Prints a rule of 57 dashes, then each node of the subtree in pre-order, indented four spaces
    // per level below this node.
    for (int i = 0; i < 57; ++i)
        out.append('-');
    out.append('\n');
    for (const Node* n = this; n; n = n->next(this))
    {
        const int indent = n->depth() - depth();
        for (int i = 0; i < indent; ++i)
            out.append("    ");
        out.append(n->m_name);
        out.append('\n');
    }
}

void Node::setParent(Node* parent)
{
    // Putting a node under itself or under one of its descendants would make a cycle that root()
    // and depth() would never leave.
    if (parent && (parent == this || parent->isDescendantOf(this)))
    {
        throw lang::Exception(
            lang::Format("Node \"{0}\" cannot be put under \"{1}\": that would make it its own ancestor", m_name,
                         parent->m_name));
    }
    // Held while moving: unlinking may drop the parent's reference, the last one.
    lang::Ptr<Node> self;
    // Only a node already counted is held, so this temporary reference never becomes its first and
    // last one.
    if (references() > 0)
        self = this;
    unlink();
    if (!parent)
        return;
    m_parent = parent;
    // The node goes to the front of the parent's children: adding C under a parent with A, B gives
    // C, A, B.
    m_next = parent->m_child;
    if (m_next)
        m_next->m_previous = this;
    parent->m_child = this;
}

void Node::unlink()
{
    if (!m_parent)
        return;
    lang::Ptr<Node> held; // the reference the chain had; released last
    if (m_previous)
    {
        held = m_previous->m_next;
        m_previous->m_next = m_next;
    }
    else
    {
        held = m_parent->m_child;
        m_parent->m_child = m_next;
    }
    if (m_next)
        m_next->m_previous = m_previous;
    m_next = nullptr;
    m_previous = nullptr;
    m_parent = nullptr;
}

Node* Node::next(const Node* root) const
{
    if (m_child)
        return m_child;
    // With no child, the walk climbs until it finds a node with a next sibling, stopping at root
    // so it never leaves the subtree: for R{A{A1}, B} it visits R, A, A1, B, then null.
    for (const Node* n = this; n && n != root; n = n->m_parent)
    {
        if (n->m_next)
            return n->m_next;
    }
    return nullptr;
}

Node* Node::root()
{
    Node* n = this;
    while (n->m_parent)
        n = n->m_parent;
    return n;
}

const Node* Node::root() const
{
    const Node* n = this;
    while (n->m_parent)
        n = n->m_parent;
    return n;
}

int Node::depth() const
{
    int d = 0;
    for (const Node* n = m_parent; n; n = n->m_parent)
        ++d;
    return d;
}

bool Node::isDescendantOf(const Node* node) const
{
    // The search starts at the parent, so a node is never its own descendant.
    for (const Node* n = m_parent; n; n = n->m_parent)
    {
        if (n == node)
            return true;
    }
    return false;
}

void Node::setFlag(int flag, bool on)
{
    m_flags = uint16_t(on ? (m_flags | flag) : (m_flags & ~flag));
}

void Node::setClassId(int classId)
{
    // The class id lives in the NODE_CLASS_MASK bits at NODE_CLASS_SHIFT. Other flags are kept,
    // and id bits beyond the mask are dropped.
    m_flags = uint16_t((m_flags & ~NODE_CLASS_MASK) | ((classId << NODE_CLASS_SHIFT) & NODE_CLASS_MASK));
}

void Node::setEnabled(bool enabled)
{
    setFlag(NODE_ENABLED, enabled);
}

void Node::setEnabledAll(bool enabled)
{
    for (Node* n = this; n; n = n->next(this))
        n->setEnabled(enabled);
}

Node* Node::find(const lang::String& name)
{
    // Checks this node first, then its subtree in pre-order; the first match wins.
    for (Node* n = this; n; n = n->next(this))
    {
        if (n->m_name == name)
            return n;
    }
    return nullptr;
}

Node* Node::findFromRoot(const lang::String& name)
{
    return root()->find(name);
}

Node* Node::getByName(const lang::String& name)
{
    Node* n = find(name);
    if (!n)
        throw lang::Exception(lang::Format("Node named \"{0}\" not found in scene \"{1}\".", name, m_name));
    return n;
}

Node* Node::getByNameFromRoot(const lang::String& name)
{
    return root()->getByName(name);
}

Node* Node::getById(int id)
{
    Node* top = root();
    // Searches the whole tree from its root, unlike find, which stays below this node.
    for (Node* n = top; n; n = n->next(top))
    {
        if (n->m_id == id)
            return n;
    }
    throw lang::Exception(lang::Format("Node with id \"{0}\" not found in scene \"{1}\".", id, top->m_name));
}

math::float3x4 Node::worldTransform() const
{
    math::float3x4 world = m_transform;
    // Each ancestor's transform multiplies on the left, so the root's transform is applied last.
    for (const Node* n = m_parent; n; n = n->m_parent)
        world = n->m_transform * world;
    return world;
}

} // hgr
