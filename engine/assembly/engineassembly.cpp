// engineassembly.cpp: every seam of the engine and what answers it
// (engineassembly.h). Entries a table leaves out keep their module's
// default, which its header describes.
#include "engine/assembly/engineassembly.h"

#include "engine/cgm/cgmapsseam.h"
#include "engine/cgm/cgmhatch.h"
#include "engine/cgm/cgmlog.h"
#include "engine/cgm/cgmprofile.h"
#include "engine/cgm/cgmreader.h"
#include "engine/cgmwriter/cgmwriter.h"
#include "engine/document/info/asvalues.h"
#include "engine/document/modelhooks.h"
#include "engine/document/model/bomlist.h"
#include "engine/document/records/docseams.h"
#include "engine/document/model/document.h"
#include "engine/document/dtd/dtdregistry.h"
#include "engine/document/model/grduplicate.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/import/importlog.h"
#include "engine/document/import/importsettings.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/model/modelview.h"
#include "engine/document/dtd/object2cgm.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/model/textformats.h"
#include "engine/document/model/textobject.h"
#include "engine/document/records/viewentry.h"
#include "engine/frontend/feanimation.h"
#include "engine/frontend/fecommands.h"
#include "engine/frontend/fedocmethods.h"
#include "engine/frontend/fedomstyle.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/femouse.h"
#include "engine/frontend/feobjects.h"
#include "engine/frontend/feprefmethod.h"
#include "engine/frontend/feviewmethods.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/felinks.h"
#include "engine/frontend/feprint.h"
#include "engine/frontend/feredliningstore.h"
#include "engine/frontend/feredtools.h"
#include "engine/frontend/feseams.h"
#include "engine/frontend/festartup.h"
#include "engine/frontend/fetoolbar.h"
#include "engine/frontend/feview.h"
#include "engine/frontend/feviews.h"
#include "engine/geometry/hatchlib/hatchlib.h"
#include "engine/geometry/hittest/curvexsect.h"
#include "engine/geometry/hittest/geomhooks.h"
#include "engine/geometry/views/modelviewservices.h"
#include "engine/geometry/views/projection.h"
#include "engine/links/views/doc3dview.h"
#include "engine/links/views/hotspotdraw.h"
#include "engine/links/targets/hotspots.h"
#include "engine/links/views/linkfollow.h"
#include "engine/links/targets/linktarget.h"
#include "engine/links/views/objquery.h"
#include "engine/links/views/selection.h"
#include "engine/links/targets/xcfreader.h"
#include "engine/native/fileformat.h"
#include "engine/native/nativeread.h"
#include "engine/native/nativestream.h"
#include "engine/render/export/outputdriver.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/painters/meshcache.h"
#include "engine/render/record/renderrecord.h"
#include "engine/render/services/renderservices.h"
#include "engine/render/styledlines/styledlines.h"
#include "engine/animation/animation.h"
#include "engine/animation/animblock.h"
#include "engine/animation/animcgm.h"
#include "engine/animation/animmodel.h"
#include "engine/animation/animpick.h"
#include "engine/animation/animplayer.h"
#include "engine/animation/animruntime.h"
#include "engine/animation/animsvg.h"
#include "engine/animation/domstyle.h"
#include "engine/filter/eps/epswriter.h"
#include "engine/filter/svg/svgreader.h"
#include "engine/filter/tiff/tiffread.h"
#include "platform/tick/ptick.h"
#include "qor_common/dialog/tip.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/gdi/text/textengine.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"

namespace {

// ---- the object model and the documents ----------------------------------------------

// What an object asks of the subsystems above the object model, with what
// the model answers itself (modelhooks.h).
constexpr ObjectHooks kObjectHooks = DOC_WithModelObjectHooks({
    // the renderer
    .releaseDisplayLists = ReleaseObjectDisplayLists,
    // A freed mesh takes its kept drawing record (and buffer object) along.
    .releaseMeshBuffers = MSH_ForgetDrawMesh,
    .releaseHatchTile = RND_ReleaseHatchTile,
    .projectedCircleAngles = GetProjectedCircleAngles,
    // selection and the DOM's visibility (links), animated objects
    .selectObject = SEL_SelectFromObjectModel,
    .disposeSequences = AnimFreeObjectSequences,
    .copySequences = AnimCopyObjectSequences,
    .visibilityAttribute = GetVisibilityAttribute,
    .animVisibility = AnimStateVisibility,
    .animatedPlacement = AnimPickPlacement,
    .animatedPickCopy = AnimPickCopy,
    .animatedTransform = AnimObjectTransform,
    .disposePickCopy = DisposeClonedObject,
    // geometry: snapping, crossings, hatch expansion
    .hitDistance = GEO_HitDistance,
    .intersectObjects = GEO_IntersectObjects,
    .snapToGrid = GEO_SnapToGrid,
    // animated objects moved and commanded
    .moveSequences = AnimShiftObjectSequences,
    .controlSequences = AnimCommandObjectSequences,
    .clipToOutline = GEO_ClipToOutline,
});

// What a document asks as it goes, with what the model answers itself.
constexpr DocumentHooks kDocumentHooks = DOC_WithModelDocumentHooks({
    .storeRedlining = FE_StoreClosingRedlining,
    .destroyViewWindow = DestroyViewWindow,
    .releaseGlobalViewPort = FE_ReleaseGlobalViewPort,
    .releaseMagnifierPort = FE_ReleaseMagnifierPort,
    .disposeAnimationPlayer = AnimDisposePlayer,
});

// ---- the renderer --------------------------------------------------------------------------

constexpr RenderServices kRenderServices = {
    // animation
    .computeState = AnimComputeRenderState,
    .applyAnimations = AnimApplyRenderAnimations,
    .playerFlags = AnimRenderPlayerFlags,
    // hotspots (links)
    .hotspotColors = LK_MergeHotspotColors,
    .hotspotHighlight = DrawHotspotHighlight,
    // redlining and printing (front end)
    .redliningOverlayGL = DrawRedliningOverlayGL,
    .redliningVisible = FE_RedliningShown,
    .noteIcon = DrawNoteIcon,
    .isPrintClipFrame = FE_IsPrintClipFrame,
    // the placeholder of a model file that could not be loaded (links)
    .linkedFileMissing = LK_LinkedFileMissing,
    // hotspots (links)
    .infoFlags = LK_HotspotInfoFlags,
    .hotspotState = GetHotspotState,
    // the overlays of the view window's frames
    .redliningMarkers3D = FE_DrawNoteMarkers3D,
    .highlightedHotspotFrames = DrawHighlightedHotspots,
    .toolbarOverView = FE_ToolbarOverView,
};

// The ports' styled lines keep the port layer's own; wide segments are the
// renderer's.
constexpr OSG_ShapePainters kShapePainters = {
    .fillThickSegmentGL = RND_FillWideSegment,
    .fillThickSegmentGDI = RND_FillWideSegment,
};

// ---- links ------------------------------------------------------------------------------------

// Links followed inside the engine stay in their document: a link to
// another file goes back to the control, which follows it through method 2
// (so files are opened only where the control asks for them).
constexpr LK_LinkServices kLinkServices = {
    .fitView = FE_FitShownView,
    .clientSize = FE_ShownSize,
    .redraw = FE_RedrawLinked,
    .startAnimation = FE_StartAnimationFromLink,
};

// ---- the front end's seams ------------------------------------------------------------------

constexpr FE_LinkServices kFrontEndLinks = {
    .queryObjects = QRY_QueryObjects,
    .setHighlightColor = FE_SetAnimatedHighlightColor,
    .ensureState = AnimEnsureObjectState,
    .setOverride = FE_SetAnimatedOverride,
    .setRootBackground = FE_SetAnimatedRootBackground,
};

constexpr FE_ExportServices kExportServices = {
    .selectCgmProfile = CGM_SelectProfile,
    .countTiffImages = TIFF_CountImages,
};

// Posted redraws (refresh, highlights, links, animation frames) arrive as
// update events of the document window, the animation's timers as timer
// events.
constexpr FE_EventHooks kEventHooks = {
    .update = PaintDocIntoControl,
    .timer = FE_AnimationTimer,
};

// The standard hatchings come from the hatch library beside the program,
// read by the CGM reader, and start-up refuses to run without all of them.
constexpr FE_StartupHooks kStartupHooks = {
    .findPatterns = HL_FindLibrary,
    .initPatterns = InitPatterns,
    .hasStandardHatching = HL_HasStandardHatching,
    .loadDtdList = FE_LoadDtdListOnFirstUse,
    .disposeDtdList = DTD_DisposeAll,
    .openRedliningIndex = FE_OpenRedliningIndex,
    .closeRedliningIndex = FE_CloseRedliningIndex,
    // The contour tracer makes its workspace (two 16 KB crossing buffers)
    // on first use: a start traces no contour.
    .disposeContourWorkspace = DisposeContourWorkspace,
};

// The control's methods and requests, one constant table per family of the
// front end.
constexpr FE_MethodTableProc kMethodTables[] = {
    FE_ViewControlMethods, FE_PreferenceMethods, FE_StringCommandMethods, FE_ObjectTreeMethods,
    FE_AttributeMethods,   FE_GraphicAttributeMethods, FE_HighlightMethods, FE_ObjectEditMethods,
    FE_DomMethods,         FE_ViewMethods,        FE_DocumentMethods,      FE_CalloutMethods,
    FE_RedliningMethods,   FE_AnimationMethods,   FE_DomStyleMethods,
};
constexpr FE_RequestTableProc kRequestTables[] = {
    FE_ViewRequests,  FE_PrintRequests,          FE_MouseRequests,
    FE_ViewWindowRequests, FE_RedliningRequests, FE_RedliningToolRequests,
};

// The CGM reader's protocol goes into the import log beside the file.
constexpr CgmImportLog kImportLog = {
    nullptr, [](void*, const char16_t* path, const char* kind) { OpenImportLog(path, kind); },
    [](void*, int level, const char* line) { LogImportText(line, level); },
    [](void*) { CloseImportLog(); }};

}  // namespace

void ASM_AssembleEngine() {
  // The object model and the documents.
  OBJ_SetHooks(&kObjectHooks);
  OBJ_SetDocProcs(DOC_ObjectDocProcs());
  DOC_SetHooks(&kDocumentHooks);
  DOC_SetInfoKeyProcs(INFO_EntryKeyProcs());
  DOC_SetCopyObjectListProc(DUP_CopyListForTables);
  DOC_SetUpdateProjectionProc(ComputeViewProjection);
  DOC_SetViewPortLinkProc(FE_EncodeViewPortLink);
  DOC_SetCgmLinkProc(LK_BuildCgmLinkText);
  MVS_SetViewServices(GEO_ModelViewServices());
  INFO_SetLinkProc(LK_SplitInfoLink);
  INFO_SetQueryProc(QRY_FirstMatch);
  INFO_SetDtdLookup(DTD_LookupProfileDtd);
  IMP_SetProgressHook(FE_ImportProgress);
  SetImportSettingsCapture(kFormatCgm, CGM_CaptureImportSettings);
  // The text engine's texts are the document model's.
  TE_SetDefaultElementProc(TextElementProc);
  TE_SetParagraphStyleProc(TextFormatLookupProc, TextFormatChangeCount);

  // The renderer, the ports' shapes and the export driver's writers.
  RND_SetServices(&kRenderServices);
  RND_SetPainters(RND_BasicPainters());
  OSG_SetShapePainters(&kShapePainters);
  const OutputWriters writers = {
      .eps = EPS_WriterProcs(), .cgm = CGM_WriterProcs(), .embeddedEps = EPS_WriterProcs()};
  OUT_SetWriters(&writers);
  HL_SetLibraryReader([](const char16_t* path, WindowRef w) { return ReadCgmHatchLibrary(path, GetDocumentRecord(w)); });
  // Long work (a draw, a walk over every object of a large drawing) answers
  // the other controls busy meanwhile, as an import does.
  PTK_SetTickProc(FE_KeepBusyWhileDrawing);

  // The readers' seams.
  CGM_SetApsSeam(FE_CgmApsSeam());
  CGM_SetSequenceSeam(AnimCgmSequenceSeam());
  CGM_SetImportLog(&kImportLog);
  CGM_SetImportProfileWriterSink(CGM_TakeImportProfileFields);
  SVG_SetAnimationHooks(AnimSvgHooks());
  NAT_SetStreamHooks(AnimNativeStreamHooks());
  // A native drawing saved with a model view opens on that model, in the
  // front end's view windows.
  NAT_SetOpen3DViewProc(
      [](DocumentRecord* doc, GrObjectHandle first) { return Open3DModelView(doc, first); });
  // Companion files set the same style properties as scripts; the links
  // library reads them but cannot depend on the animated states they go in.
  XCF_SetStyleProc(DomCompanionStyle);

  // Links and animation.
  LK_SetLinkServices(&kLinkServices);
  LK_SetFeedbackServices(FE_LinkFeedback());
  AnimSetOverrideProc(AnimRecordOverride);
  AnimSetRedliningColorSource(FE_PrefsRedliningColor);
  // The player's frames are painted at once by the view: a document shown
  // in a control's pixels keeps its own window hidden, and an invalidated
  // hidden window is never painted.
  const AnimPlayerEnv animationEnv{nullptr, nullptr, nullptr, FE_PaintDocNow};
  AnimSetPlayerEnv(&animationEnv);

  // The front end's own seams and start-up.
  FE_SetLinkServices(&kFrontEndLinks);
  FE_SetRedliningStore(FE_NativeRedliningStore());
  FE_SetRedliningPurge(FE_PurgeRedlining);
  FE_SetRedliningTools(FE_MouseRedliningTools());
  FE_SetExportServices(&kExportServices);
  FE_SetEventHooks(&kEventHooks);
  FE_SetStartupHooks(&kStartupHooks);
  const bool methodsFit = FE_SetMethodTables(kMethodTables);
  const bool requestsFit = FE_SetRequestTables(kRequestTables);
  QOR_ASSERT(methodsFit && requestsFit);  // each code once, every code assigned
  (void)methodsFit;
  (void)requestsFit;
  // A control with documents open keeps its place among the engine's
  // connections, whatever comes.
  OS_SetControlHoldsProc(FE_ControlHoldsDocument);
  Win_SetTipHooks(Tip_WindowHooks());
}
