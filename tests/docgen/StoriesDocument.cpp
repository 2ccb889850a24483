// An OpenDocument text for the office tests.

// A document with placeholders in every kind of story: header, footer, text frame,
// drawing shape, a comment, a table cell, and in lower case in the main text.
extern const char* const kStoriesDocument;
// A flat OpenDocument text: one XML file rather than a zipped package. The page layout has header
// and footer styles, so the master page's header and footer hold text. The body word is written as
// [department] and [DEPARTMENT], so it is found only when case is ignored. [JobTitle] appears
// twice, in the header and alone in a table cell, and [Consequences] appears nowhere. Every other
// placeholder sits between a leading word and " end", so the text around it can be checked after
// replacement. The frame and the rectangle are both anchored to the body paragraph, at different
// heights.
const char* const kStoriesDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="box" style:family="graphic" style:parent-style-name="Frame"/>
  <style:page-layout style:name="page"><style:page-layout-properties fo:page-width="8.5in" fo:page-height="11in"
   fo:margin-top="1in" fo:margin-bottom="1in" fo:margin-left="1in" fo:margin-right="1in"/>
   <style:header-style/><style:footer-style/></style:page-layout>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard" style:page-layout-name="page">
   <style:header><text:p>Header [EmployeeName] end</text:p><text:p>Also [JobTitle]</text:p></style:header>
   <style:footer><text:p>Footer [Manager] end</text:p></style:footer>
  </style:master-page>
 </office:master-styles>
 <office:body><office:text>
  <text:p>Remark<office:annotation><dc:creator>HR</dc:creator>
    <text:p>Comment [EmployeeID] end</text:p></office:annotation></text:p>
  <text:p>Body [department] and [DEPARTMENT] end<draw:frame draw:style-name="box" draw:name="Box"
    text:anchor-type="paragraph" svg:width="3in" svg:height="1in" svg:x="3in" svg:y="1in"><draw:text-box>
    <text:p>Frame [Infraction] end</text:p></draw:text-box></draw:frame><draw:rect text:anchor-type="paragraph"
    svg:width="3in" svg:height="1in" svg:x="3in" svg:y="3in"><text:p>Shape [Improvement] end</text:p></draw:rect></text:p>
  <table:table table:name="Table"><table:table-column table:number-columns-repeated="2"/>
   <table:table-row><table:table-cell><text:p>[JobTitle]</text:p></table:table-cell>
   <table:table-cell><text:p>Cell [CurrentDate] end</text:p></table:table-cell></table:table-row>
  </table:table>
 </office:text></office:body>
</office:document>
)";
