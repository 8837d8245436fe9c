ZEK-OL08A 
 header {
  sectionCount { 2 }
  section { 0, -1 }
  section { -1, -1 }
 }
 section {
  sectionNumber { 0 }
  material (0) {
    ambientColor { 1, 0, 0 }
    diffuseColor { 0.85, 0, 0 }
    specularColor { 0.8, 0.8, 0.8 }
    specularPower { 32 }
    emissiveColor { 0, 0, 0 }
    opacity { 1 }
  }
  appearance (0) {
    name { "red" }
    material { 0 }
    diffuseTexture { -1 }
    diffuseModulate { 1 }
    opacityTexture { -1 }
    environmentTexture { -1 }
    bumpTexture { -1 }
  }
  attribute (0) {
    name { "Layer" }
    valueCount { 1 }
    value (0) { "base" }
  }
  shapeTolerances {
    flags { 1 }
    modelTolerance { 0.01 }
  }
  body {
    bodyType { 1 }
    boundingBox { 0, 0, 0, 1, 1, 0 }
    matrixSet { 0 }
    regionCount { 0 }
    attributeUse {
      attribute { 0 }
      valueCount { 1 }
      value (0) { 0 }
    }
    polyform {
      vertexType { 1 }
      vertexCount { 4 }
      vertex (0) { 0, 0, 0, 0, 0, 1 }
      vertex (1) { 1, 0, 0, 0, 0, 1 }
      vertex (2) { 0, 1, 0, 0, 0, 1 }
      vertex (3) { 1, 1, 0, 0, 0, 1 }
      lod {
        switchIn { 0 }
        switchOut { 100 }
        transition { 0 }
        referenceSet { 0 }
        mesh {
          decalOffset { 0 }
          appearance { 0 }
          appearanceLock { 0 }
          renderPlane { 0 }
          vertexType { 1 }
          tristrip {
            0, 1, 2, 3
          }
        }
        mesh {
          decalOffset { 0 }
          appearance { -1 }
          appearanceLock { 0 }
          renderPlane { 0 }
          vertexType { 0 }
          line {
            0, 3
          }
          point {
            1
          }
        }
      }
      lod {
        switchIn { 100 }
        switchOut { 1000 }
        transition { 0 }
        referenceSet { 1 }
        reference { 0.5, 0.5, 0 }
        mesh {
          decalOffset { 0 }
          appearance { 0 }
          appearanceLock { 0 }
          renderPlane { 0 }
          vertexType { 0 }
          triangle {
            0, 1, 3
          }
        }
      }
    }
  }
 }
