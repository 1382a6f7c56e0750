// The dialogs of the extract and add commands, registered in the form registry at rank 1 by
// class name: TfrmExtract, TfrmCreateFolder, TfrmPassword, TfrmUnPass, TfrmUAdd, TfrmDropAdd,
// TfrmFind, TfrmProp, TfrmFileProp, TfrmOverwrite, TfrmBusy, TfrmBigFiles, TfrmOutput,
// TfrmErrorMsgs, TfrmProgress. The program links the library whole so that they register at
// load; tests call RegisterDialogForms().
#pragma once

namespace qp {

void RegisterDialogForms();

}  // namespace qp
