// The cloud area's entry for what loads on first use, for the wizard: its cloud step.
export { CloudSetupStep, type CloudSetupStepProps } from './CloudSetupStep';
