// engcmddom.cpp: the WebCGM DOM node and picture commands (engcmds.h).
#include <string>

#include "control/client/engcmds.h"
#include "control/client/engmethod.h"

namespace {

// DOM commands name their node in field B; the namespace members and the
// lookup by fragment in field A.
bool NodeText(EngConnection* conn, int32_t code, const char16_t* node, std::u16string* out) {
  return EngArgTextReply(conn, code, kEngFieldB, node, out);
}

bool NodeTextA(EngConnection* conn, int32_t code, const char16_t* node, std::u16string* out) {
  return EngArgTextReply(conn, code, kEngFieldA, node, out);
}

// The caller picks the failure value so that it cannot be mistaken for an answer: -1 for counts
// and lengths, where 0 is a real one, and 0 for the node type, as DOM types start at 1.
int32_t NodeInt(EngConnection* conn, int32_t code, const char16_t* node, int32_t failure) {
  return EngArgIntReply(conn, code, kEngFieldB, node, failure);
}

// A list method: its result announces the size of the string list that
// came with it.
int32_t ListReply(EngMethodCall& m, EngStringList* list) {
  // Without a list to fill nothing is sent at all.
  if (!m.Ready() || !list) return 0;
  const int32_t size = m.Send();
  // Zero is an empty result and a negative number a failure; the caller sees 0 for both.
  if (size <= 0) return 0;
  // The announced size must equal the reply's length exactly. A list holding just "ab" is
  // announced as 12 bytes, and 1 is returned as its count of strings. The strings are appended to
  // what the list already holds.
  return EngReadStringList(m.Conn(), list, size);
}

// Getters that read a reply even when the send reported a failure: the
// engine answers an unknown property with -1 and still writes its reply.
bool TextEvenAfterFailure(EngMethodCall& m, std::u16string* out, size_t units) {
  // Cleared first, so each way of failing leaves an empty text.
  if (out) out->clear();
  if (!m.Ready()) return false;
  m.Send();
  // The reply decides here: without one the getter fails even if the send went well.
  if (!m.Reply()) return false;
  if (out) *out = m.Text(kEngFieldR, units);
  return true;
}

}  // namespace

bool EngCmd_GetAppStructureById(EngConnection* conn, const char16_t* fragment, std::u16string* out) {
  return NodeTextA(conn, EngMethodGetAppStructureById, fragment, out);
}
bool EngCmd_NodeName(EngConnection* conn, const char16_t* node, std::u16string* out) {
  return NodeText(conn, EngMethodNodeName, node, out);
}
int32_t EngCmd_NodeValueLength(EngConnection* conn, const char16_t* node) {
  return NodeInt(conn, EngMethodNodeValueLength, node, -1);
}

// The text comes as a plain reply and not in a method block, so it is read with EngReadTextReply.
// count must cover the whole value in units: a value of 5 units asked for with a count of 4 fails
// and is not cut.
bool EngCmd_NodeValue(EngConnection* conn, const char16_t* node, std::u16string* out, int32_t count) {
  if (out) out->clear();
  EngMethodCall m(conn, EngMethodNodeValue);
  m.B(node);
  // A negative count is refused before the send, and before the cast below would turn it into a
  // huge limit.
  if (!m.Ready() || count < 0 || m.Send() < 0) return false;
  return EngReadTextReply(conn, out, static_cast<size_t>(count));
}

bool EngCmd_SetNodeValue(EngConnection* conn, const char16_t* node, const char16_t* value) {
  EngMethodCall m(conn, EngMethodSetNodeValue);
  m.B(node).R(value);
  return EngSendOk(m);
}

int16_t EngCmd_NodeType(EngConnection* conn, const char16_t* node) {
  // The reply's number is narrowed to 16 bits; 0 stands for a failed request.
  return static_cast<int16_t>(NodeInt(conn, EngMethodNodeType, node, 0));
}

bool EngCmd_ParentNode(EngConnection* conn, const char16_t* node, std::u16string* out) {
  return NodeText(conn, EngMethodParentNode, node, out);
}
bool EngCmd_FirstChild(EngConnection* conn, const char16_t* node, std::u16string* out) {
  return NodeText(conn, EngMethodFirstChild, node, out);
}
bool EngCmd_LastChild(EngConnection* conn, const char16_t* node, std::u16string* out) {
  return NodeText(conn, EngMethodLastChild, node, out);
}
bool EngCmd_PreviousSibling(EngConnection* conn, const char16_t* node, std::u16string* out) {
  return NodeText(conn, EngMethodPreviousSibling, node, out);
}
bool EngCmd_NextSibling(EngConnection* conn, const char16_t* node, std::u16string* out) {
  return NodeText(conn, EngMethodNextSibling, node, out);
}

// The yes or no comes from the send, so false may mean no children or a request that failed.
bool EngCmd_HasChildNodes(EngConnection* conn, const char16_t* node) {
  EngMethodCall m(conn, EngMethodHasChildNodes);
  m.B(node);
  return EngSendOk(m);
}

bool EngCmd_HasAttributes(EngConnection* conn, const char16_t* node) {
  EngMethodCall m(conn, EngMethodHasAttributes);
  m.B(node);
  return EngSendOk(m);
}

bool EngCmd_NamespaceURI(EngConnection* conn, const char16_t* node, std::u16string* out) {
  return NodeTextA(conn, EngMethodNamespaceURI, node, out);
}
bool EngCmd_Prefix(EngConnection* conn, const char16_t* node, std::u16string* out) {
  return NodeTextA(conn, EngMethodPrefix, node, out);
}
bool EngCmd_LocalName(EngConnection* conn, const char16_t* node, std::u16string* out) {
  return NodeTextA(conn, EngMethodLocalName, node, out);
}

bool EngCmd_GetAttributeNS(EngConnection* conn, const char16_t* node, const char16_t* space,
                           const char16_t* name, std::u16string* out) {
  EngMethodCall m(conn, EngMethodGetAttributeNS);
  // The node goes in A here, not in B as in most commands of this file, because B carries the
  // namespace and C the name.
  m.A(node).B(space).C(name);
  return EngTextReply(m, out);
}

bool EngCmd_SetAttributeNS(EngConnection* conn, const char16_t* node, const char16_t* space,
                           const char16_t* qualifiedName, const char16_t* value) {
  EngMethodCall m(conn, EngMethodSetAttributeNS);
  // Uses the four text fields at once, in the layout of EngCmd_GetAttributeNS with the value added
  // in R.
  m.A(node).B(space).C(qualifiedName).R(value);
  return EngSendOk(m);
}

// -1 keeps a failed request apart from a node that has no names, which counts 0.
int32_t EngCmd_NameCount(EngConnection* conn, const char16_t* node) {
  return NodeInt(conn, EngMethodNameCount, node, -1);
}
int32_t EngCmd_LinkuriCount(EngConnection* conn, const char16_t* node) {
  return NodeInt(conn, EngMethodLinkuriCount, node, -1);
}

int32_t EngCmd_AttributeCount(EngConnection* conn, const char16_t* node) {
  EngMethodCall m(conn, EngMethodAttributeCount);
  m.B(node);
  if (!m.Ready()) return -1;
  const int32_t sent = m.Send();
  // A reply's number is taken even when the send reported a failure; without a reply the caller
  // gets the send's own result, so a negative value is an error code and not a count.
  return m.Reply() ? m.Int() : sent;
}

int32_t EngCmd_AttributeItem(EngConnection* conn, const char16_t* node, int32_t index,
                             EngStringList* list) {
  EngMethodCall m(conn, EngMethodAttributeItem);
  // The index goes in R as a number, beside the node in B; the answer comes as a string list, not
  // in the block.
  m.B(node).RInt(index);
  return ListReply(m, list);
}

int32_t EngCmd_ChildNodes(EngConnection* conn, const char16_t* node, EngStringList* list) {
  // A null node is answered with 0 and no request, and the list is left alone.
  if (!node) return 0;
  EngMethodCall m(conn, EngMethodChildNodes);
  m.B(node);
  return ListReply(m, list);
}

int32_t EngCmd_GetElementsByTagNameNS(EngConnection* conn, const char16_t* node,
                                      const char16_t* space, const char16_t* tag,
                                      EngStringList* list) {
  EngMethodCall m(conn, EngMethodGetElementsByTagNameNS);
  // The fields are node in B, namespace in A and tag in R, so the order differs from that of the
  // attribute commands, which put the node in A.
  m.B(node).A(space).R(tag);
  return ListReply(m, list);
}

int32_t EngCmd_GetAppStructureAttr(EngConnection* conn, const char16_t* node, const char16_t* name,
                                   EngStringList* list) {
  EngMethodCall m(conn, EngMethodGetAppStructureAttr);
  m.B(node).A(name);
  return ListReply(m, list);
}

int32_t EngCmd_GetAppStructuresByName(EngConnection* conn, const char16_t* name,
                                      EngStringList* list) {
  EngMethodCall m(conn, EngMethodGetAppStructuresByName);
  // No node is involved, so the name takes field B, which holds the node in the other list
  // commands.
  m.B(name);
  return ListReply(m, list);
}

int32_t EngCmd_SetAppStructureAttr(EngConnection* conn, const char16_t* node, const char16_t* name,
                                   const EngStringList* list) {
  // An empty list is refused here because it has no wire form: EngEncodeStringList fails on it
  // too.
  if (!conn || !node || !name || !list || list->empty()) return -1;
  // The list goes with the request: its byte size travels in R.
  EngMethodCall m(conn, EngMethodSetAppStructureAttr);
  // The list is prepared before R is filled because R needs its byte size. A size of 0 means the
  // list could not go along, and the request is not sent.
  const uint32_t size = m.List(*list);
  if (size == 0) return -1;
  m.B(node).A(name).RInt(static_cast<int32_t>(size));
  return m.Send();
}

int32_t EngCmd_RemoveAppStructureAttr(EngConnection* conn, const char16_t* node,
                                      const char16_t* name) {
  EngMethodCall m(conn, EngMethodRemoveAppStructureAttr);
  m.B(node).A(name);
  // -1 also stands for a call that was not ready; otherwise this is the send's result unchanged.
  return m.Ready() ? m.Send() : -1;
}

uint8_t EngCmd_SetStyleProperty(EngConnection* conn, const char16_t* node,
                                const char16_t* property, const char16_t* value) {
  EngMethodCall m(conn, EngMethodSetStyleProperty);
  m.B(node).A(property).R(value);
  return EngSendByte(m);
}

bool EngCmd_GetStyleProperty(EngConnection* conn, const char16_t* node, const char16_t* property,
                             std::u16string* out) {
  EngMethodCall m(conn, EngMethodGetStyleProperty);
  // The property's name goes out in R and its value comes back in the same field, so the text must
  // be read after the reply has been taken.
  m.B(node).R(property);
  return TextEvenAfterFailure(m, out, kEngFieldUnits);
}

int32_t EngCmd_ApplyCompanionFile(EngConnection* conn, const char16_t* node, const char16_t* file,
                                  EngStringList* list) {
  EngMethodCall m(conn, EngMethodApplyCompanionFile);
  m.B(node).R(file);
  if (!m.Ready()) return -1;
  const int32_t sent = m.Send();
  // Without a list the caller gets the send's result and the view is not refreshed here; with one,
  // the result below is a count of strings.
  if (sent < 0 || !list) return sent;
  // A positive result is the byte size of the list that came with it, 0 means none came. The list
  // is read before the refresh, as a further EngSend would make the readers look at a newer reply.
  const int32_t count = sent > 0 ? EngReadStringList(conn, list, sent) : 0;
  EngCmd_RefreshView(conn);
  return count;
}

void EngCmd_Highlight(EngConnection* conn, const char16_t* node, const EngStringList* list,
                      const char16_t* behavior) {
  if (!conn) return;
  EngMethodCall m(conn, EngMethodHighlight);
  m.B(node).A(behavior);
  // Without a list the engine takes the one node.
  const uint32_t size = list && !list->empty() ? m.List(*list) : 0;
  // R tells the engine the list's byte size; 0 stands for no list. The node in B is sent in both
  // cases.
  m.RInt(static_cast<int32_t>(size));
  // The result is dropped, as this command has no way to report a failure.
  m.Send();
}

uint8_t EngCmd_SetPictureVisibility(EngConnection* conn, const char16_t* node, const char16_t* value) {
  EngMethodCall m(conn, EngMethodSetPictureVisibility);
  m.B(node).R(value);
  return EngSendByte(m);
}

uint8_t EngCmd_SetPictureStyleProperty(EngConnection* conn, const char16_t* node,
                                       const char16_t* property, const char16_t* value) {
  EngMethodCall m(conn, EngMethodSetPictureStyleProperty);
  // Same layout as EngCmd_SetStyleProperty: node in B, property in A, value in R.
  m.B(node).A(property).R(value);
  return EngSendByte(m);
}

bool EngCmd_GetPictureId(EngConnection* conn, const char16_t* node, std::u16string* out) {
  return NodeText(conn, EngMethodGetPictureId, node, out);
}

bool EngCmd_GetPictureStyleProperty(EngConnection* conn, const char16_t* node,
                                    const char16_t* property, std::u16string* out) {
  EngMethodCall m(conn, EngMethodGetPictureStyleProperty);
  m.B(node).R(property);
  // Reads at most 256 units, where EngCmd_GetStyleProperty reads the whole field.
  return TextEvenAfterFailure(m, out, 256);
}
